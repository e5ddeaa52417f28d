// Load in-process through the command handler, as the shell hands calls over from the pages:
// a thousand calls at once while a dictation transcribes, and a run of dictations. The
// benchmark bench/dictation_load_bench.cpp runs the long version.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "faults/data_folder.h"
#include "lib/dispatch.h"
#include "settings/settings_store.h"
#include "support/sanitized_build.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class Load : public testing::DataFolder {};

// Shared by the replies of all the calls. Both vectors are indexed by call number, and the mutex
// guards them because replies may arrive on different threads.
struct Answers {
  std::mutex mutex;
  std::vector<int> count;
  std::vector<testing::CallOutcome> last;
};

TEST_F(Load, ThousandCallsDuringADictationAreEachAnsweredOnce) {
  open_and_fill(1);
  const std::string settings = settings_to_text(default_settings());
  constexpr int kCalls = 1000;
  auto answers = std::make_shared<Answers>();
  // Sized before the first dispatch, so a reply only writes to its own slot and no vector grows
  // while replies come in.
  answers->count.assign(kCalls, 0);
  answers->last.resize(kCalls);
  std::atomic<int> answered{0};
  std::atomic<bool> dictation_done{false};
  std::atomic<int> answered_during_dictation{0};

  testing::store_fed_recording(app, testing::tone(20));
  auto dictation_answer = std::make_shared<std::promise<testing::CallOutcome>>();
  auto dictation = dictation_answer->get_future();
  CommandCall stop;
  stop.name = "stop_capture";
  stop.args.json = json::object();
  stop.app = app;
  stop.reply = ReplyChannel([&dictation_done, dictation_answer](bool ok, std::string text) {
    // Set before the promise is fulfilled; a reply that still reads false here counts as answered
    // during the dictation.
    dictation_done = true;
    dictation_answer->set_value({ok, std::move(text)});
  });
  // Dispatched ahead of the loop, so the thousand calls arrive while the dictation is under way.
  ASSERT_TRUE(dispatch_command(std::move(stop)));
  for (int i = 0; i < kCalls; ++i) {
    CommandCall call;
    switch (i % 4) {
      case 0:
        call.name = "get_settings";
        break;
      case 1:
        call.name = "list_history";
        // Limits run from 1 to 7: call 5 asks for 1 + 5 % 7 = 6 rows, call 21 for just one, so its
        // answer holds one row even after the dictation's is stored.
        call.args.json = {{"limit", 1 + i % 7}};
        break;
      case 2:
        call.name = "delete_model";
        call.args.json = {{"name", fmt::format("m{}", i)}};
        break;
      default:
        call.name = "summary";
        break;
    }
    // The cases that set no arguments still send an empty object instead of null.
    if (call.args.json.is_null()) call.args.json = json::object();
    call.app = app;
    call.reply = ReplyChannel([&, answers, i](bool ok, std::string text) {
      if (!dictation_done) ++answered_during_dictation;
      {
        std::lock_guard lock(answers->mutex);
        ++answers->count[i];
        answers->last[i] = {ok, std::move(text)};
      }
      // Counted after the slot is written, so once the total reaches kCalls that many answers are
      // in place.
      ++answered;
    });
    ASSERT_TRUE(dispatch_command(std::move(call)));
  }
  // Gives up after about 30 seconds (3000 waits of 10 ms).
  for (int i = 0; i < 3000 && answered < kCalls; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(answered.load(), kCalls);
  EXPECT_GT(answered_during_dictation.load(), 0) << "no call was answered beside the dictation";

  std::lock_guard lock(answers->mutex);
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    // The total alone could hide one call answered twice and another never; the count per call
    // tells them apart.
    ASSERT_EQ(answers->count[i], 1);
    const auto& a = answers->last[i];
    // The dictation's row lands somewhere among the calls: one row before it, two after.
    const auto one_or_two = [](std::size_t n) { return n == 1 || n == 2; };
    switch (i % 4) {
      case 0:
        EXPECT_EQ(a.text, settings);
        break;
      case 1:
        EXPECT_TRUE(a.ok && one_or_two(a.json().size())) << a.text;
        break;
      case 2:
        EXPECT_EQ(a.text, fmt::format("unknown model: m{}", i));
        break;
      default:
        EXPECT_TRUE(a.ok && one_or_two(a.json()["totalTranscriptions"].get<std::size_t>()))
            << a.text;
        break;
    }
  }
  // Bounded, since get() on an unanswered dictation would block forever.
  ASSERT_EQ(dictation.wait_for(60s), std::future_status::ready);
  auto done = dictation.get();
  EXPECT_TRUE(done.ok) << done.text;
  std::printf("%d of %d calls answered while the dictation ran\n", answered_during_dictation.load(),
              kCalls);
  // The row from open_and_fill plus the dictation's own.
  EXPECT_EQ(history_ids().size(), 2u);
}

TEST_F(Load, ARunOfDictationsStoresEveryRow) {
  open_and_fill(testing::repetitions(100, 25));
  // Compares whole sets of ids, so an extra row fails the test as much as a lost one.
  EXPECT_EQ(testing::read_database_file(db_file()).history_ids, stored);
}

}  // namespace
}  // namespace talvora

/*
 * Drives dictation from end to end: capture commands go through the app, speech is played into the
 * microphone, and the tests check replies, events, overlay operations, the text typed into a
 * focused window and the history rows. The fixture gives each test its own directory and open
 * database and shares one speech sample. Transcripts come from a model file on disk or from a
 * loopback server found through KESTRUNE_API_BASE, set up before recording. Later tests split a
 * command into its ordering step and its task, to run tasks out of the order they were sent in.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "auth/api_key.h"
#include "db/db.h"
#include "engine_local/engine_local.h"
#include "lib/dispatch.h"
#include "settings/settings_store.h"
#include "support/exclusive_lock.h"
#include "support/fed_recording.h"
#include "support/loopback_http.h"
#include "support/sound_env.h"
#include "support/test_models.h"
#include "support/test_shell.h"
#include "support/x_test_window.h"
#include "transcribe/transcribe_state.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

// The compact text of a payload with its keys in the order written.
std::string ordered(nlohmann::ordered_json payload) {
  // ordered_json keeps insertion order, where plain json sorts its keys, so comparing with this
  // text checks the order of the keys as well as their values.
  return payload.dump();
}

// The events as "name:state" in the order they were sent.
std::vector<std::string> event_trail(const testing::TestShell& shell) {
  std::vector<std::string> out;
  for (const auto& e : shell.events())
    out.push_back(e.name + ":" + e.payload["state"].get<std::string>());
  return out;
}

std::vector<WindowOp> overlay_ops(const testing::TestShell& shell) {
  std::vector<WindowOp> out;
  for (const auto& [label, op] : shell.window_ops()) {
    if (label == "overlay") out.push_back(op);
  }
  return out;
}

// At each stage the overlay changes before the capture event goes out, which makes three pairs;
// the failure test counts on six events per dictation too.
const std::vector<std::string> kCompleteTrail = {
    "overlay-state:recording", "capture:recording",  "overlay-state:transcribing",
    "capture:transcribing",    "overlay-state:idle", "capture:complete"};

class Dictation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::inside_test_env()) return;
    suite_dir_ = new TempDir;
    speech_ = testing::make_speech(suite_dir_->path(), "please type this sentence");
  }
  static void TearDownTestSuite() {
    delete suite_dir_;
    suite_dir_ = nullptr;
  }

  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    // The cache belongs to the process, not to this app, so it is cleared before and after a test
    // to keep a model from one test's directory out of the next.
    clear_model_cache();
    shell_ = testing::make_app_shell(tmp_.path());
    app_ = AppHandle(shell_);
    ASSERT_TRUE(init_db(app_).ok());
    window_ = std::make_unique<testing::XTestWindow>();
    // Typed text goes to whichever window has the focus, so a lost focus is caught here and not
    // later as missing text.
    ASSERT_TRUE(window_->focused()) << "the test window did not get the keyboard focus";
  }
  void TearDown() override {
    clear_model_cache();
    // The variable is process-wide and would otherwise point the next test at a server that is
    // gone.
    unsetenv("KESTRUNE_API_BASE");
  }

  void save(const Settings& settings) {
    ASSERT_TRUE(save_settings(app_.state<Db>(), settings).ok());
  }

  void use_cloud(const std::string& reply_body, int status = 200) {
    ASSERT_TRUE(server_.start());
    server_.set_default_response({status, "", {{"Content-Type", "application/json"}}, reply_body});
    setenv("KESTRUNE_API_BASE", server_.base_url().c_str(), 1);
    ASSERT_TRUE(store_api_key_task("test-key-123").ok());
    // The remaining fields keep their defaults. A test that needs others saves again afterwards,
    // and the last save counts, while key and address stay.
    Settings settings;
    settings.engine = "cloud";
    settings.cloud_language = "de";
    save(settings);
  }

  void add_rule(const std::string& spoken, const std::string& replacement) {
    auto rule = testing::call(app_, "upsert_entry",
                              {{"entry",
                                {{"id", ""},
                                 {"spoken", spoken},
                                 {"replacement", replacement},
                                 {"caseSensitive", true},
                                 {"enabled", true},
                                 {"updatedAt", ""}}}});
    ASSERT_TRUE(rule.ok) << rule.text;
  }

  // start_capture, the speech into the microphone, stop_capture.
  testing::CallOutcome dictate() {
    auto started = testing::call(app_, "start_capture");
    EXPECT_TRUE(started.ok) << started.text;
    testing::play_into_microphone(speech_.wav);
    return testing::call(app_, "stop_capture");
  }

  json history() { return testing::call(app_, "list_history").json(); }

  static inline TempDir* suite_dir_ = nullptr;
  static inline testing::Speech speech_;
  // Members are destroyed in reverse order, so the server, window and app go before tmp_, whose
  // directory holds the database.
  TempDir tmp_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
  std::unique_ptr<testing::XTestWindow> window_;
  testing::LoopbackHttpServer server_;
};

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, RFC 4122 variant.
bool is_uuid_v4(const std::string& id) {
  // The length is checked first, so the fixed positions exist: 14 opens the third group and holds
  // the version, 19 opens the fourth and holds the variant.
  if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits or none, then "+00:00".
bool is_utc_stamp(const std::string& stamp) {
  // A 'd' stands for one digit and the other characters for themselves. The size test asks for at
  // least 19 + 6 = 25 characters, which keeps the indexes and the substr calls below in range.
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  if (stamp.size() < shape.size() + 6 || stamp.substr(stamp.size() - 6) != "+00:00") return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(stamp[i]))
                        : stamp[i] != shape[i]) {
      return false;
    }
  }
  // What lies between the seconds and the offset: in a stamp of 29 characters that ends in
  // ".123+00:00" it is 29 - 6 - 19 = 4 long, ".123", which leaves 3 digits.
  const std::string fraction = stamp.substr(shape.size(), stamp.size() - 6 - shape.size());
  if (fraction.empty()) return true;
  const std::size_t digits = fraction.size() - 1;
  return fraction[0] == '.' && (digits == 3 || digits == 6 || digits == 9) &&
         fraction.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The recording lasts at least as long as the speech played into it, and just under 3 seconds more
// are allowed for starting and stopping: 2.5 s of speech must give 2500 to 5499 ms.
void expect_row_basics(const json& row, double min_seconds) {
  EXPECT_TRUE(is_uuid_v4(row["id"].get<std::string>())) << row.dump();
  EXPECT_TRUE(is_utc_stamp(row["createdAt"].get<std::string>())) << row.dump();
  const auto min_ms = static_cast<std::int64_t>(min_seconds * 1000);
  EXPECT_GE(row["durationMs"].get<std::int64_t>(), min_ms);
  EXPECT_LT(row["durationMs"].get<std::int64_t>(), min_ms + 3000);
}

TEST_F(Dictation, LocalEngineRunsTheModelAndStoresTheRow) {
  // No settings are saved, so the defaults apply, which pick the local engine and look for this
  // file name under the app's models directory.
  const auto models = tmp_.path() / "models";
  std::filesystem::create_directories(models);
  // A model whose decoder always ends at once: the transcript is empty, so nothing is typed.
  ASSERT_TRUE(
      testing::write_test_model(models / "ggml-base.en.bin", testing::ModelKind::TinySilent));

  auto outcome = dictate();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.text, "\"\"");
  EXPECT_EQ(event_trail(*shell_), kCompleteTrail);
  EXPECT_EQ(overlay_ops(*shell_), (std::vector{WindowOp::Show, WindowOp::Show, WindowOp::Hide}));

  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  expect_row_basics(rows[0], speech_.seconds);
  EXPECT_EQ(rows[0]["text"], "");
  EXPECT_EQ(rows[0]["engine"], "local");
  EXPECT_EQ(rows[0]["model"], "ggml-base.en");
  EXPECT_EQ(rows[0]["language"], nullptr);
  EXPECT_EQ(rows[0]["wordCount"], 0);
  EXPECT_EQ(rows[0]["injected"], true);  // on, and an empty text counts as typed
  EXPECT_EQ(window_->text(), "");
}

TEST_F(Dictation, CloudTextGoesThroughTheRulesIntoTheFocusedWindow) {
  // The duration_ms of 99999 is there to be ignored: the row's duration is checked against the
  // speech played. The double space before "ok" has to survive.
  use_cloud(R"({"text":"Grüße aus der wörld — 😀  ok","language":"de","duration_ms":99999})");
  auto rule = testing::call(app_, "upsert_entry",
                            {{"entry",
                              {{"id", ""},
                               {"spoken", "wörld"},
                               {"replacement", "Welt"},
                               {"caseSensitive", false},
                               {"enabled", true},
                               {"updatedAt", ""}}}});
  ASSERT_TRUE(rule.ok) << rule.text;
  const std::string expected = "Grüße aus der Welt — 😀  ok";

  auto outcome = dictate();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.json(), expected);
  EXPECT_EQ(window_->wait_for_text(expected.size(), 5s), expected);

  EXPECT_EQ(event_trail(*shell_), kCompleteTrail);
  EXPECT_EQ(shell_->events().back().payload.dump(),
            ordered({{"state", "complete"}, {"text", expected}, {"error", nullptr}}));
  EXPECT_EQ(overlay_ops(*shell_), (std::vector{WindowOp::Show, WindowOp::Show, WindowOp::Hide}));

  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  expect_row_basics(rows[0], speech_.seconds);
  EXPECT_EQ(rows[0]["text"], expected);
  EXPECT_EQ(rows[0]["engine"], "cloud");
  EXPECT_EQ(rows[0]["model"], "whisper-large-v3");
  EXPECT_EQ(rows[0]["language"], "de");
  // Words are what whitespace separates: Grüße, aus, der, Welt, the dash, the emoji and ok make 7,
  // and the double space adds none.
  EXPECT_EQ(rows[0]["wordCount"], 7);
  EXPECT_EQ(rows[0]["injected"], true);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/voice/transcribe");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-key-123");
  EXPECT_NE(requests[0].body.find("RIFF"), std::string::npos);
}

// Another program takes the whole file just before the release and keeps it past a statement's
// wait: the rules read at the start still apply, to the typed text and the stored row alike.
TEST_F(Dictation, RulesReadAtTheStartApplyWhileTheFileIsLockedAtTheRelease) {
  use_cloud(R"({"text":"lima two"})");
  add_rule("lima", "LIMA");
  ASSERT_TRUE(testing::call(app_, "start_capture").ok);
  testing::play_into_microphone(speech_.wav);
  // Taken after start_capture, which has already read the rules, and before the stop, which needs
  // the file for the history row.
  testing::ExclusiveLock lock(tmp_.path() / kDbFileName, 10s);
  ASSERT_TRUE(lock.held());

  // The 90 seconds let the stop outlast the 10-second lock: the row still has to reach the
  // history, and the null error in the last event means that nothing fell short.
  auto outcome = testing::call(app_, "stop_capture", json::object(), 90s);
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.json(), "LIMA two");
  EXPECT_EQ(window_->wait_for_text(8, 5s), "LIMA two");
  EXPECT_EQ(shell_->events().back().payload.dump(),
            ordered({{"state", "complete"}, {"text", "LIMA two"}, {"error", nullptr}}));
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["text"], "LIMA two");
}

// Rules that cannot be read at the start are not dropped without a word: the text is typed and
// stored as the engine gave it, and the dictation's notice says why.
TEST_F(Dictation, RulesUnreadableAtTheStartAreNamedInTheNotice) {
  use_cloud(R"({"text":"lima two"})");
  add_rule("lima", "LIMA");
  auto pool = app_.state<Db>().pool();
  ASSERT_TRUE(pool.ok());
  // The rule was stored first, so an untouched "lima two" shows that it was not applied. The drop
  // comes before the start, where the rules are read.
  ASSERT_TRUE((*pool)->execute("DROP TABLE dictionary", {}).ok());

  auto outcome = dictate();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.json(), "lima two");
  EXPECT_EQ(window_->wait_for_text(8, 5s), "lima two");
  EXPECT_EQ(shell_->events().back().payload.dump(),
            ordered({{"state", "complete"},
                     {"text", "lima two"},
                     {"error", "Typed without your dictionary rules: no such table: dictionary"}}));
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["text"], "lima two");
}

TEST_F(Dictation, AutoInjectOffTypesNothingAndMarksTheRow) {
  use_cloud(R"({"text":"not typed"})");
  // Replaces the settings saved by use_cloud, whose key and server remain in use, and so drops its
  // language too.
  Settings settings;
  settings.engine = "cloud";
  settings.auto_inject = false;
  save(settings);
  auto outcome = dictate();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  // There is no text to wait for, so a fixed pause gives a wrongly typed one time to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(window_->text(), "");
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["injected"], false);
  EXPECT_EQ(rows[0]["language"], nullptr);
}

TEST_F(Dictation, FailuresShowTheErrorAndWriteNoRow) {
  struct Case {
    const char* name;
    bool speak;
    int status;
    std::string message;
    std::size_t more_body = 0;  // bytes of 'x' after "abc"
  };
  for (const auto& c :
       {Case{"silence", false, 200, "Microphone returned silence. Check your input device."},
        Case{"cloud refusal", true, 401, "Cloud transcribe failed: HTTP 401 Unauthorized: abc"},
        // A 10 MiB error page becomes a notice of a few lines, in the reply and both events.
        Case{"cloud error page", true, 500,
             "Cloud transcribe failed: HTTP 500 Internal Server Error: abc" +
                 std::string(253, 'x') + "\u2026",
             10 << 20}}) {
    SCOPED_TRACE(c.name);
    testing::LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    testing::ScriptedResponse response{c.status, "", {}, "abc"};
    // In the last case the body is "abc" and then 10 << 20 = 10485760 bytes of 'x'. The notice
    // keeps 256 characters of it, 3 + 253, and ends in an ellipsis.
    response.filler_bytes = c.more_body;
    server.set_default_response(response);
    setenv("KESTRUNE_API_BASE", server.base_url().c_str(), 1);
    ASSERT_TRUE(store_api_key_task("k").ok());
    Settings settings;
    settings.engine = "cloud";
    save(settings);
    const auto before = shell_->events().size();

    ASSERT_TRUE(testing::call(app_, "start_capture").ok);
    if (c.speak) testing::play_into_microphone(speech_.wav);
    std::this_thread::sleep_for(100ms);
    auto outcome = testing::call(app_, "stop_capture");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, c.message);
    // Silence is refused before anything goes out.
    EXPECT_EQ(server.requests().size(), c.speak ? 1u : 0u);

    const auto events = shell_->events();
    // Two events each for recording, transcribing and the error, so the error pair sits at offsets
    // 4 and 5. Counting starts at before, because the cases share one shell and its events pile
    // up.
    ASSERT_EQ(events.size(), before + 6);
    EXPECT_EQ(events[before + 4].name, "overlay-state");
    EXPECT_EQ(events[before + 4].payload["state"], "error");
    EXPECT_EQ(events[before + 5].payload.dump(),
              ordered({{"state", "error"}, {"text", nullptr}, {"error", c.message}}));
    // After an error the overlay stays up, where a completed dictation hides it. The history is
    // still empty in later rounds because no case adds a row.
    EXPECT_TRUE(shell_->window_visible("overlay"));
    EXPECT_TRUE(history().empty());
  }
}

TEST_F(Dictation, SettingsUnreadableAfterTheStopStillEndInAnError) {
  ASSERT_TRUE(testing::call(app_, "start_capture").ok);
  auto pool = app_.state<Db>().pool();
  ASSERT_TRUE(pool.ok());
  // Dropped only once the start has succeeded, so that the failure falls in the stop.
  ASSERT_TRUE((*pool)->execute("DROP TABLE settings", {}).ok());

  auto outcome = testing::call(app_, "stop_capture");
  EXPECT_FALSE(outcome.ok);
  const auto events = shell_->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].payload["state"], "error");
  EXPECT_EQ(events.back().payload.dump(),
            ordered({{"state", "error"}, {"text", nullptr}, {"error", outcome.text}}));
}

TEST_F(Dictation, CancelDiscardsTheRecordingAndALaterStopFindsNone) {
  ASSERT_TRUE(testing::call(app_, "start_capture").ok);
  for (int round = 0; round < 2; ++round) {  // the second cancel finds nothing recording
    auto cancelled = testing::call(app_, "cancel_capture");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "null");
    EXPECT_EQ(shell_->events().back().payload.dump(),
              R"({"state":"cancelled","text":null,"error":null})");
    EXPECT_FALSE(shell_->window_visible("overlay"));
  }
  // Unlike a cancel, which reports "cancelled" even with nothing to cancel, a stop that finds no
  // recording sends no event.
  const auto events_before = shell_->events().size();
  auto stopped = testing::call(app_, "stop_capture");
  EXPECT_EQ(stopped.text, "no capture running");
  EXPECT_EQ(shell_->events().size(), events_before);
  EXPECT_TRUE(history().empty());
}

TEST_F(Dictation, QuickTapStopsTheRecordingItRacedWith) {
  // The release arrives while the press is still opening the microphone.
  auto start = testing::send_call(app_, "start_capture", json::object());
  std::this_thread::sleep_for(2ms);
  // Both calls are sent without waiting for an answer, so the stop is on its way while the start
  // may still be running.
  auto stop = testing::send_call(app_, "stop_capture", json::object());
  EXPECT_TRUE(start.get().ok);
  // The silence message shows that the stop waited and got the start's recording; without the wait
  // it would answer "no capture running".
  EXPECT_EQ(stop.get().text, "Microphone returned silence. Check your input device.");
  {
    auto& state = app_.state<TranscribeState>();
    std::lock_guard lock(state.recorder_mutex);
    EXPECT_EQ(state.recorder, nullptr) << "the microphone is still recording";
  }
  // The next press starts a new recording instead of being refused.
  EXPECT_TRUE(testing::call(app_, "start_capture").ok);
  EXPECT_TRUE(testing::call(app_, "cancel_capture").ok);
}

// A capture command taken through the dispatcher's ordering step, its task run when the test
// says: so a test can start a stop's or cancel's task before an earlier start's task.
class HeldCommand {
 public:
  // The ordering step runs here, in the constructor, so the order in which HeldCommand objects are
  // built is the order in which the page sent the commands. Only the task it returns waits for
  // run.
  HeldCommand(const AppHandle& app, const std::string& name) {
    // A promise cannot be copied, so the reply's lambda shares it; this lets the lambda be copied
    // and keeps the promise alive until the answer is given.
    auto promise = std::make_shared<std::promise<testing::CallOutcome>>();
    answer_ = promise->get_future();
    call_.name = name;
    call_.args.json = json::object();
    call_.app = app;
    call_.reply = ReplyChannel([promise](bool ok, std::string text) {
      promise->set_value({ok, std::move(text)});
    });
    for (const auto& entry : command_table()) {
      if (entry.name == name) task_ = entry.ordered(call_);
    }
  }
  // Runs the task on a thread of its own.
  void run() {
    // The thread reaches the members through this, so the object must stay in place until answer
    // has joined the thread.
    runner_ = std::thread([this] { task_(call_); });
  }
  testing::CallOutcome answer() {
    if (answer_.wait_for(30s) != std::future_status::ready) return {false, "test: no answer"};
    // The reply can come before the task returns, and the join waits for the rest of it. A thread
    // is joined and a future read only once, so call this one time, after run.
    runner_.join();
    return answer_.get();
  }

 private:
  CommandCall call_;
  std::function<void(CommandCall&)> task_;
  std::future<testing::CallOutcome> answer_;
  std::thread runner_;
};

bool still_recording(const AppHandle& app) {
  auto& state = app.state<TranscribeState>();
  std::lock_guard lock(state.recorder_mutex);
  return state.recorder != nullptr;
}

// The page sent start then stop (or cancel), but the second task runs first: it waits for the
// start, ends its recording, and the pages see "recording" before the end.
TEST_F(Dictation, StopOrCancelWhoseTaskRunsBeforeTheStartsEndsThatStart) {
  struct Case {
    const char* second;
    std::string answer;
    std::vector<std::string> trail;
  };
  for (const auto& c :
       {Case{"stop_capture",
             "\"Microphone returned silence. Check your input device.\"",
             {"overlay-state:recording", "capture:recording", "overlay-state:transcribing",
              "capture:transcribing", "overlay-state:error", "capture:error"}},
        Case{"cancel_capture",
             "null",
             {"overlay-state:recording", "capture:recording", "overlay-state:idle",
              "capture:cancelled"}}}) {
    SCOPED_TRACE(c.second);
    const auto before = shell_->events().size();
    HeldCommand start(app_, "start_capture");
    HeldCommand second(app_, c.second);
    second.run();
    std::this_thread::sleep_for(100ms);  // the second task is waiting before the start has begun
    start.run();
    EXPECT_EQ(start.answer().text, "null");
    const auto ended = second.answer();
    // A refusal carries bare text; the quotes added here tell it from the bare null of a
    // successful answer.
    EXPECT_EQ(ended.ok ? ended.text : "\"" + ended.text + "\"", c.answer);
    auto trail = event_trail(*shell_);
    // Drops the events of the earlier round: none in the first, the stop's 6 in the second.
    trail.erase(trail.begin(), trail.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(trail, c.trail);
    EXPECT_FALSE(still_recording(app_)) << "the microphone is still recording";
  }
}

// A stop or cancel never ends the recording of a start the page sent after it, even when its
// own task runs late.
TEST_F(Dictation, LateStopOrCancelLeavesALaterStartRecording) {
  for (const char* name : {"stop_capture", "cancel_capture"}) {
    SCOPED_TRACE(name);
    // Takes its place in the order before the start below, though its task runs after it.
    HeldCommand early(app_, name);
    ASSERT_TRUE(testing::call(app_, "start_capture").ok);
    early.run();
    const auto answer = early.answer();
    EXPECT_EQ(answer.text, std::string(name) == "stop_capture" ? "no capture running" : "null");
    EXPECT_TRUE(still_recording(app_));
    EXPECT_TRUE(testing::call(app_, "cancel_capture").ok);
    EXPECT_FALSE(still_recording(app_));
  }
}

// Press, release, press, release in quick succession, where the first press opens the
// microphone slowly: the second press records first, and the first press's recording, which
// would begin later and hold next to nothing, gives way to it instead of replacing it.
TEST_F(Dictation, EarlierStartNeverReplacesALaterStartsRecording) {
  use_cloud(R"({"text":"the second press"})");
  auto& state = app_.state<TranscribeState>();
  // Plays the first press: it holds a place in the order from here on, and a stop sent after it
  // waits until it is gone. The next three lines fix the rest of the order.
  auto early_start = std::make_unique<PendingStart>(state);  // still opening its device
  HeldCommand early_stop(app_, "stop_capture");
  HeldCommand late_start(app_, "start_capture");
  HeldCommand late_stop(app_, "stop_capture");

  late_start.run();
  ASSERT_EQ(late_start.answer().text, "null");
  testing::play_into_microphone(speech_.wav);
  early_stop.run();  // waits for the first press
  std::this_thread::sleep_for(100ms);
  // Refused, because late_start's recording is in place and came later in the order than the early
  // ticket.
  EXPECT_FALSE(store_recording(state, testing::fed_recorder(std::vector<float>(1600, 0.0f)),
                               DictationInputs{default_settings()}, early_start->ticket()));
  // Ends the first press, which lets early_stop go on. That stop finds nothing to end, since the
  // first press's recording gave way and the second press came after the stop.
  early_start.reset();
  EXPECT_EQ(early_stop.answer().text, "no capture running");
  EXPECT_TRUE(still_recording(app_)) << "the second press's recording is gone";

  late_stop.run();
  const auto outcome = late_stop.answer();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.json(), "the second press");
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(Dictation, QuickCaptureReplacesARunningRecordingAndRecordsFiveSeconds) {
  use_cloud(R"({"text":"quick"})");
  ASSERT_TRUE(testing::call(app_, "start_capture").ok);
  // transcribe_now answers only after its recording and transcription are over, so it runs on
  // another thread while this one plays the speech.
  auto quick =
      std::async(std::launch::async, [&] { return testing::call(app_, "transcribe_now"); });
  std::this_thread::sleep_for(500ms);
  testing::play_into_microphone(speech_.wav);
  const auto outcome = quick.get();
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.json(), "quick");
  EXPECT_EQ(window_->wait_for_text(5, 5s), "quick");
  // The first pair belongs to start_capture. The quick capture shows the overlay again but sends
  // no second "capture:recording", and the recording it replaces ends without an event of its own.
  EXPECT_EQ(
      event_trail(*shell_),
      (std::vector<std::string>{"overlay-state:recording", "capture:recording",
                                "overlay-state:recording", "overlay-state:transcribing",
                                "capture:transcribing", "overlay-state:idle", "capture:complete"}));
  const auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(rows[0]["durationMs"].get<int>(), 5000);
  EXPECT_LT(rows[0]["durationMs"].get<int>(), 6000);
}

TEST_F(Dictation, StartBeforeTheDatabaseIsOpenLeavesEverythingUntouched) {
  auto shell = testing::make_app_shell(tmp_.path() / "unopened");
  AppHandle app(shell);
  auto outcome = testing::call(app, "start_capture");
  EXPECT_EQ(outcome.text, "database not initialized");
  // The refusal comes before the first event or window operation, so the pages never see a
  // recording begin.
  EXPECT_TRUE(shell->events().empty());
  EXPECT_TRUE(shell->window_ops().empty());
}

}  // namespace
}  // namespace talvora

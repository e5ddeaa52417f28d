// The sound stream failing in the middle of a recording: the sound server killed (and started
// again), or every source taken away. The dictation ends at once with what was recorded until
// then, stored as usual, and says that the microphone stopped; the release after it says the
// same, the next start says why it cannot record, and nothing waits for ever.
#include <gtest/gtest.h>

#include <thread>

#include "faults/data_folder.h"
#include "faults/private_sound_server.h"
#include "transcribe/capture.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

class SoundServerFaults : public testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    if (!testing::inside_test_env()) return;
    speech_ = testing::make_speech(speech_dir_.path(), "the microphone goes away now");
  }

  // Starts a dictation and plays speech into it for a moment.
  void start_speaking() {
    auto started = testing::call(app, "start_capture");
    ASSERT_TRUE(started.ok) << started.text;
    playing_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"paplay", "-d", "vsink", speech_.wav.string()});
    std::this_thread::sleep_for(700ms);
  }

  // The dictation's "error" event, waited for without any release.
  std::optional<testing::RecordedEvent> dictation_error() {
    for (int i = 0; i < 300; ++i) {
      for (const auto& event : shell->events()) {
        if (event.name == "capture" && event.payload["state"] == "error") return event;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // It ended at once in the "error" state with the notice, and what came before is stored.
  void expect_ended_with_what_arrived() {
    const auto error = dictation_error();
    ASSERT_TRUE(error) << "the recording went on as if nothing happened";
    EXPECT_EQ(error->payload["error"], kMicrophoneStopped);
    std::string overlay;
    for (const auto& event : shell->events()) {
      if (event.name == "overlay-state") overlay = event.payload["state"];
    }
    EXPECT_EQ(overlay, "error");
    EXPECT_EQ(history_ids().size(), 2u) << "the dictation's row";
    {
      auto& state = app.state<TranscribeState>();
      std::lock_guard lock(state.recorder_mutex);
      EXPECT_EQ(state.recorder, nullptr);
    }
    // The release that follows learns the same, instead of "no capture running".
    auto released = testing::call(app, "stop_capture", nlohmann::json::object(), 30s);
    EXPECT_FALSE(released.ok);
    EXPECT_EQ(released.text, kMicrophoneStopped);
  }

  testing::TempDir speech_dir_;
  testing::Speech speech_;
  std::unique_ptr<testing::ChildProcess> playing_;
};

TEST_F(SoundServerFaults, ServerKilledMidRecordingEndsItAtOnceAndRecordsAgainWhenBack) {
  TALVORA_REQUIRE_TEST_ENV();  // PulseAudio, espeak-ng and sox come with it
  testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready()) << "the test's own PulseAudio did not start";
  open_and_fill(1);
  start_speaking();
  server.kill();
  expect_ended_with_what_arrived();

  auto while_gone = testing::call(app, "start_capture", nlohmann::json::object(), 30s);
  EXPECT_FALSE(while_gone.ok);
  EXPECT_EQ(while_gone.text, "A backend-specific error has occurred: Connection refused");
  server.start();
  ASSERT_TRUE(server.ready());
  auto again = testing::call(app, "start_capture", nlohmann::json::object(), 30s);
  EXPECT_TRUE(again.ok) << again.text;
  EXPECT_TRUE(testing::call(app, "cancel_capture").ok);
}

TEST_F(SoundServerFaults, EverySourceGoneMidRecordingEndsItAtOnce) {
  TALVORA_REQUIRE_TEST_ENV();
  testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready()) << "the test's own PulseAudio did not start";
  open_and_fill(1);
  start_speaking();
  server.remove_every_source();
  expect_ended_with_what_arrived();

  auto again = testing::call(app, "start_capture", nlohmann::json::object(), 30s);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "no default input device");
}

}  // namespace
}  // namespace talvora

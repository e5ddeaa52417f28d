// The sound server going away in the middle of a recording. The dictation ends with what was
// recorded until then, the next start says why it cannot record, and nothing waits for ever.
#include <gtest/gtest.h>

#include <thread>

#include "faults/data_folder.h"
#include "faults/private_sound_server.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

class SoundServerFaults : public testing::DataFolder {};

TEST_F(SoundServerFaults, StoppedMidRecordingEndsTheDictationWithWhatArrived) {
  TALVORA_REQUIRE_TEST_ENV();  // PulseAudio, espeak-ng and sox come with it
  testing::TempDir speech_dir;
  const auto speech = testing::make_speech(speech_dir.path(), "the server goes away now");
  testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready()) << "the test's own PulseAudio did not start";
  open_and_fill(1);

  auto started = testing::call(app, "start_capture");
  ASSERT_TRUE(started.ok) << started.text;
  testing::ChildProcess playing({"paplay", "-d", "vsink", speech.wav.string()});
  std::this_thread::sleep_for(700ms);
  server.stop();

  auto stopped = testing::call(app, "stop_capture", nlohmann::json::object(), 30s);
  EXPECT_TRUE(stopped.ok) << stopped.text;
  EXPECT_EQ(history_ids().size(), 2u) << "the dictation's row";
  {
    auto& state = app.state<TranscribeState>();
    std::lock_guard lock(state.recorder_mutex);
    EXPECT_EQ(state.recorder, nullptr);
  }

  auto again = testing::call(app, "start_capture", nlohmann::json::object(), 30s);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "A backend-specific error has occurred: Connection refused");
  EXPECT_TRUE(testing::call(app, "cancel_capture").ok);
}

}  // namespace
}  // namespace talvora

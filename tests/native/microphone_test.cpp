#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <type_traits>
#include <variant>

#include "audio/input_devices.h"
#include "audio/recorder.h"
#include "db/db.h"
#include "platform/audio.h"
#include "platform/audio_pulse.h"
#include "settings/settings_store.h"
#include "support/sound_env.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

float peak_of(const std::vector<float>& samples) {
  float peak = 0;
  for (float x : samples) peak = std::max(peak, std::fabs(x));
  return peak;
}

struct DefaultDevice {
  std::unique_ptr<platform::AudioHost> host;
  std::unique_ptr<platform::InputDevice> device;
  platform::StreamConfig config;
};

// The server's default input device with its own configuration.
void find_default_device(DefaultDevice& found) {
  auto host = platform::connect_audio_host();
  ASSERT_TRUE(host.ok()) << host.error();
  found.host = std::move(*host);
  auto device = found.host->default_input_device();
  ASSERT_TRUE(device.ok()) << device.error();
  found.device = std::move(*device);
  const auto config = found.device->default_config();
  ASSERT_TRUE(config.ok());
  found.config = *config;
}

class Microphone : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    vmic_ = testing::source_info("vmic");
    ASSERT_FALSE(vmic_.description.empty()) << "PulseAudio has no source vmic";
    shell_ = testing::make_app_shell(tmp_.path());
    app_ = AppHandle(shell_);
    ASSERT_TRUE(init_db(app_).ok());
  }

  TempDir tmp_;
  testing::SourceInfo vmic_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

TEST_F(Microphone, ListsTheServersDevicesWithTheirRealConfiguration) {
  auto outcome = testing::call(app_, "list_input_devices");
  ASSERT_TRUE(outcome.ok) << outcome.text;
  const auto devices = outcome.json();
  int defaults = 0;
  bool found = false;
  for (const auto& d : devices) {
    EXPECT_EQ(d.size(), 4u);
    defaults += d["isDefault"].get<bool>() ? 1 : 0;
    if (d["name"] != vmic_.description) continue;
    found = true;
    EXPECT_TRUE(d["isDefault"].get<bool>());
    EXPECT_EQ(d["channels"], vmic_.channels);
    EXPECT_EQ(d["sampleRate"], vmic_.rate);
  }
  EXPECT_TRUE(found) << outcome.text;
  EXPECT_EQ(defaults, 1) << outcome.text;
  // Keys in the order the pages read them.
  EXPECT_EQ(outcome.text.find("{\"name\":"), 1u) << outcome.text;
}

TEST_F(Microphone, SpeechArrivesAtSixteenKilohertzWithItsLengthAndLevel) {
  const auto speech = testing::make_speech(tmp_.path(), "testing the virtual microphone");
  ASSERT_GT(speech.seconds, 0.5);

  auto recorder = start_recording(vmic_.description);
  ASSERT_TRUE(recorder.ok()) << recorder.error();
  EXPECT_EQ((*recorder)->sample_rate(), static_cast<std::uint32_t>(vmic_.rate));
  const auto started = std::chrono::steady_clock::now();
  testing::play_into_microphone(speech.wav);
  std::this_thread::sleep_for(300ms);
  const auto samples = stop_recording(**recorder);
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Everything captured up to the stop is there: no buffer holds the tail back.
  EXPECT_NEAR(samples.size() / 16000.0, recorded, 0.15);
  EXPECT_GT(samples.size() / 16000.0, speech.seconds);
  EXPECT_NEAR(peak_of(samples), speech.peak, 0.15 * speech.peak);
}

TEST_F(Microphone, UnknownOrEmptyDeviceNameRecordsFromTheDefault) {
  const auto speech = testing::make_speech(tmp_.path(), "fallback");
  for (const std::optional<std::string>& name :
       {std::optional<std::string>("no such microphone"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    auto recorder = start_recording(name);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    EXPECT_EQ((*recorder)->sample_rate(), static_cast<std::uint32_t>(vmic_.rate));
    testing::play_into_microphone(speech.wav);
    EXPECT_GT(peak_of(stop_recording(**recorder)), 0.5 * speech.peak) << name.value_or("(none)");
  }
}

TEST_F(Microphone, TestReportsThePeakOfWhatItHears) {
  // Nothing plays: the virtual microphone delivers digital silence.
  auto quiet = testing::call(app_, "test_microphone", {{"device", nullptr}});
  ASSERT_TRUE(quiet.ok) << quiet.text;
  EXPECT_EQ(quiet.text, "0.0");

  const auto speech = testing::make_speech(tmp_.path(), "level check one two three");
  auto level = std::async(std::launch::async, [&] {
    return testing::call(app_, "test_microphone", {{"device", "no such microphone"}});
  });
  testing::play_into_microphone(speech.wav);
  const auto loud = level.get();
  ASSERT_TRUE(loud.ok) << loud.text;
  EXPECT_NEAR(loud.json().get<double>(), speech.peak, 0.1 * speech.peak);
}

TEST_F(Microphone, SettingsDeviceThatNoLongerExistsRecordsFromTheDefault) {
  Settings settings;
  settings.input_device = "Unplugged USB Microphone";
  ASSERT_TRUE(save_settings(app_.state<Db>(), settings).ok());
  ASSERT_TRUE(testing::call(app_, "start_capture").ok);
  auto again = testing::call(app_, "start_capture");
  EXPECT_EQ(again.text, "capture already running");
  EXPECT_TRUE(testing::call(app_, "cancel_capture").ok);
}

// A busy machine can hold the capture thread back for seconds. What the microphone heard
// before the stop is taken in all the same: the speech was cut off and the dictation failed
// with "Microphone returned silence". Here the capture thread stalls at its first buffer until
// the speech has played and the stop has begun.
TEST_F(Microphone, SoundStillOnItsWayAtTheStopIsTakenIn) {
  const auto speech = testing::make_speech(tmp_.path(), "held back by a busy machine");
  DefaultDevice found;
  ASSERT_NO_FATAL_FAILURE(find_default_device(found));

  std::atomic<bool> stalled{false}, go_on{false};
  std::atomic<std::size_t> values{0};
  auto stream = found.device->open_stream(
      found.config,
      [&](const platform::InterleavedValues& buffer) {
        if (!stalled.exchange(true)) {
          while (!go_on) std::this_thread::sleep_for(5ms);
        }
        values += std::visit([](const auto& span) { return span.size(); }, buffer);
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  const auto started = std::chrono::steady_clock::now();
  testing::play_into_microphone(speech.wav);
  const double heard =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto seconds_of = [&](std::size_t n) {
    return static_cast<double>(n) / found.config.channels / found.config.sample_rate;
  };
  ASSERT_TRUE(stalled) << "no sound came";
  ASSERT_LT(seconds_of(values), 0.1) << "the capture thread did not fall behind";

  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    go_on = true;
  });
  (*stream)->take_in_captured();
  release.join();
  EXPECT_GT(seconds_of(values), std::max(heard, speech.seconds));
}

// Minutes of audio through the real server, fed at 20 times real time: every sample arrives,
// and stopping or dropping a long recording answers at once. A buffer that copied the whole
// recording on every append fell behind from its fourth second and lost samples.
TEST_F(Microphone, LongRecordingsLoseNoSampleAndEndAtOnce) {
  testing::PacedSource source(tmp_.path(), "paced");
  ASSERT_TRUE(source.ready()) << "the pipe source did not load";
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "dropped" : "stopped");
    auto recorder = start_recording(source.description());
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    source.feed(cancel ? 60.0 : 120.0, 20.0);
    ASSERT_TRUE(source.wait_fed());
    // At 16 kHz, as the recording holds them.
    const double expected = source.frames_fed() * 16000.0 / testing::PacedSource::kRate;
    // Drained when nothing more arrives for a moment.
    for (std::size_t last = 0; (*recorder)->captured() != last;) {
      last = (*recorder)->captured();
      std::this_thread::sleep_for(200ms);
    }
    const double one_step = 16000.0 / 100.0 * 20.0;  // what the writer writes per 10 ms
    EXPECT_NEAR(static_cast<double>((*recorder)->captured()), expected, one_step);

    auto ended = std::async(std::launch::async, [&] {
      if (cancel) {
        recorder->reset();
        return std::size_t{0};
      }
      return stop_recording(**recorder).size();
    });
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "ending the recording hung";
    const auto samples_out = static_cast<double>(ended.get());
    if (!cancel) {
      EXPECT_NEAR(samples_out, expected, one_step);
    }
  }
}

// A PulseAudio server of this test's own, so that stopping it leaves the shared one running.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::filesystem::path& dir) : socket_(dir / "native") {
    const auto config = dir / "private.pa";
    FILE* f = std::fopen(config.c_str(), "w");
    std::fprintf(f,
                 "load-module module-null-sink sink_name=psink\n"
                 "set-default-source psink.monitor\n"
                 "load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n",
                 socket_.c_str());
    std::fclose(f);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    daemon_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                 "--system=false", "--use-pid-file=false", "-n", "-F",
                                 config.string()},
        // Off the session bus, where the shared server already holds the PulseAudio name.
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                                 "HOME=" + dir.string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  }
  std::string address() const { return "unix:" + socket_.string(); }
  bool ready() const {
    for (int i = 0; i < 100; ++i) {
      if (testing::command_output("pactl -s " + address() + " info >/dev/null 2>&1 && echo up") ==
          "up\n") {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void stop() { daemon_.reset(); }
  // A server that stops answering without going away.
  void freeze() { kill(daemon_->pid(), SIGSTOP); }
  void thaw() { kill(daemon_->pid(), SIGCONT); }

 private:
  std::filesystem::path socket_;
  std::unique_ptr<testing::ChildProcess> daemon_;
};

// Points the audio library at another server for one test.
class ScopedPulseServer {
 public:
  explicit ScopedPulseServer(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ScopedPulseServer() {
    if (old_) {
      setenv("PULSE_SERVER", old_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(Microphone, ServerGoneMidRecordingNeitherCrashesNorHangs) {
  PrivateSoundServer server(tmp_.path());
  ASSERT_TRUE(server.ready()) << "private PulseAudio did not start";
  ScopedPulseServer scope(server.address());

  auto recorder = start_recording(std::nullopt);
  ASSERT_TRUE(recorder.ok()) << recorder.error();
  std::this_thread::sleep_for(200ms);
  ::testing::internal::CaptureStderr();
  server.stop();
  std::this_thread::sleep_for(300ms);

  auto stopped = std::async(std::launch::async, [&] { return stop_recording(**recorder); });
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready) << "stopping hung";
  stopped.get();
  recorder->reset();
  const auto diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(diagnostics.find("[talvora] audio error: "), std::string::npos) << diagnostics;

  // With no server at all, opening and listing fail with the library's text.
  auto again = start_recording(std::nullopt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().rfind("A backend-specific error has occurred: ", 0), 0u) << again.error();
  auto listed = list_devices();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), again.error());
}

// Runs `open` on a thread of its own and gives its error text, or "hung" when it has not
// answered within ten seconds.
template <class F>
std::string error_of(F open) {
  auto opened = std::async(std::launch::async, std::move(open));
  if (opened.wait_for(10s) != std::future_status::ready) return "hung";
  auto result = opened.get();
  return result.ok() ? "opened" : result.error();
}

// A server that stops answering after the device was found: the stream never becomes ready, and
// opening it ends with an error text instead of waiting for ever; so does connecting to it.
TEST_F(Microphone, ServerThatStopsAnsweringEndsTheOpeningWithAnError) {
  PrivateSoundServer server(tmp_.path());
  ASSERT_TRUE(server.ready()) << "private PulseAudio did not start";
  ScopedPulseServer scope(server.address());
  DefaultDevice found;
  ASSERT_NO_FATAL_FAILURE(find_default_device(found));

  server.freeze();
  const auto stream_error = error_of([&] {
    return found.device->open_stream(
        found.config, [](const platform::InterleavedValues&) {}, [](const std::string&) {});
  });
  const auto connect_error = error_of([] { return start_recording(std::nullopt); });
  server.thaw();
  EXPECT_EQ(stream_error, "A backend-specific error has occurred: Timeout");
  EXPECT_EQ(connect_error, "A backend-specific error has occurred: Timeout");
}

// A loaded machine's delay between setting a wait's deadline and beginning the wait still ends
// the wait for a server that does not answer at the deadline, not at libpulse's own 30 s.
TEST_F(Microphone, DelayAfterTheDeadlineIsSetStillEndsTheWaitOnTime) {
  PrivateSoundServer server(tmp_.path());
  ASSERT_TRUE(server.ready()) << "private PulseAudio did not start";
  ScopedPulseServer scope(server.address());
  platform::ServerWaits waits;
  waits.after_deadline_set = [] { std::this_thread::sleep_for(50ms); };

  server.freeze();
  const auto began = std::chrono::steady_clock::now();
  auto connected =
      std::async(std::launch::async, [&] { return platform::connect_pulse_host(waits); });
  const bool answered = connected.wait_for(20s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - began;
  server.thaw();
  ASSERT_TRUE(answered) << "the wait missed its deadline";
  const auto outcome = connected.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "A backend-specific error has occurred: Timeout");
  EXPECT_GE(took, platform::kServerWait);
  EXPECT_LT(took, platform::kServerWait + 3s);
}

// The outcome of a device query as text, for comparing.
template <class T>
std::string query_outcome(std::future<Result<T>>& query) {
  if (query.wait_for(45s) != std::future_status::ready) return "hung";
  auto result = query.get();
  if (!result.ok()) return result.error();
  if constexpr (std::is_same_v<T, std::unique_ptr<platform::InputDevice>>) {
    return "a device";
  } else {
    return std::to_string(result->size()) + " devices";
  }
}

// A query that the server answers with an error is that error, not an empty list and not "no
// default input device". libpulse answers a query itself with a time-out after 30 s, which is
// such an error; the waits here are made longer than that so that libpulse's answer comes first.
TEST_F(Microphone, ServerErrorWhileListingDevicesIsAnErrorNotAnEmptyAnswer) {
  PrivateSoundServer server(tmp_.path());
  ASSERT_TRUE(server.ready()) << "private PulseAudio did not start";
  ScopedPulseServer scope(server.address());
  platform::ServerWaits waits;
  waits.length = 60s;
  auto listing = platform::connect_pulse_host(waits);
  auto asking_default = platform::connect_pulse_host(waits);
  ASSERT_TRUE(listing.ok()) << listing.error();
  ASSERT_TRUE(asking_default.ok()) << asking_default.error();

  server.freeze();
  auto devices = std::async(std::launch::async, [&] { return (*listing)->input_devices(); });
  auto default_device =
      std::async(std::launch::async, [&] { return (*asking_default)->default_input_device(); });
  const auto devices_outcome = query_outcome(devices);
  const auto default_outcome = query_outcome(default_device);
  server.thaw();
  EXPECT_EQ(devices_outcome, "A backend-specific error has occurred: Timeout");
  EXPECT_EQ(default_outcome, "A backend-specific error has occurred: Timeout");
}

// The source is removed between being found and its stream starting.
TEST_F(Microphone, SourceGoneBeforeTheStreamStartsEndsWithAnError) {
  testing::PacedSource source(tmp_.path(), "vanishing");
  ASSERT_TRUE(source.ready());
  auto host = platform::connect_audio_host();
  ASSERT_TRUE(host.ok()) << host.error();
  auto device = find_input_device(**host, source.description());
  ASSERT_TRUE(device.ok()) << device.error();
  ASSERT_EQ((*device)->name(), source.description());
  const auto config = (*device)->default_config();
  ASSERT_TRUE(config.ok());

  source.unload();
  EXPECT_EQ(error_of([&] {
              return (*device)->open_stream(
                  *config, [](const platform::InterleavedValues&) {}, [](const std::string&) {});
            }),
            "the device associated with the stream is no longer available");
}

}  // namespace
}  // namespace talvora

// Long recordings: CPU per second of audio early and late, samples lost, and how long ending a
// recording takes at each length. Run inside scripts/with-test-env.sh.
//   recording_bench [real-time seconds=120, 0 for none] [paced speed=20, 0 for none]
// Paced: ten minutes through the real server from a pipe source fed at `speed` times real time
// (the feeder is a separate process, so only the recording's own work is counted). Real time:
// the virtual microphone, clocked by the server, through start_capture and cancel_capture.
// Exits with 2 when the ten-minute recording lost samples (it says so and goes on).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "audio/resample.h"
#include "db/db.h"
#include "support/sound_env.h"
#include "support/test_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using talvora::testing::PacedSource;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Waits until nothing more arrives for a moment.
void drain(talvora::Recorder& recorder) {
  for (std::size_t last = 0; recorder.captured() != last;) {
    last = recorder.captured();
    std::this_thread::sleep_for(200ms);
  }
}

// Waits until the recording holds `count` samples. When samples stop coming before that, waits
// for the feeder to end (it always does) and for what it wrote to arrive; false when the count is
// still not reached, that is, when the recording lost samples.
bool wait_for_samples(talvora::Recorder& recorder, PacedSource& source, std::size_t count) {
  std::size_t last = recorder.captured();
  auto changed = Clock::now();
  while (last < count) {
    std::this_thread::sleep_for(5ms);
    const std::size_t now = recorder.captured();
    if (now != last) {
      last = now;
      changed = Clock::now();
    } else if (Clock::now() - changed > 500ms) {
      source.wait_fed();
      drain(recorder);
      return recorder.captured() >= count;
    }
  }
  return true;
}

std::unique_ptr<talvora::Recorder> open(const std::string& device) {
  auto recorder = talvora::start_recording(device);
  if (!recorder) {
    std::printf("cannot record from %s: %s\n", device.c_str(), recorder.error().c_str());
    std::exit(1);
  }
  return std::move(*recorder);
}

// CPU per second of audio in each minute of a ten-minute recording, then the stop. False when
// the recording lost samples: the minutes after the loss are then not measured.
bool bench_paced_ten_minutes(PacedSource& source, double speed) {
  auto recorder = open(source.description());
  source.feed(600, speed);
  const std::size_t per_minute = 60 * talvora::TARGET_SAMPLE_RATE;  // the recording's own rate
  std::vector<double> per_second;
  double cpu_before = cpu_seconds();
  for (std::size_t minute = 1; minute <= 10; ++minute) {
    if (!wait_for_samples(*recorder, source, minute * per_minute)) break;
    const double cpu = cpu_seconds();
    per_second.push_back((cpu - cpu_before) / 60.0);
    cpu_before = cpu;
  }
  source.wait_fed();
  drain(*recorder);
  const double expected = source.frames_fed() * 16000.0 / PacedSource::kRate;
  const std::size_t captured = recorder->captured();
  const double lost = expected - static_cast<double>(captured);
  const auto t0 = Clock::now();
  const auto samples = recorder->stop();
  const double stop_ms = ms_since(t0);
  std::printf("paced x%.0f, 10 min: CPU per second of audio, minute by minute (%% of a core):",
              speed);
  for (double c : per_second) std::printf(" %.2f", 100 * c);
  if (per_second.size() == 10) {
    std::printf("\n  minute 1 %.2f %%, minute 10 %.2f %% (target: equal, < 2 %%)\n",
                100 * per_second.front(), 100 * per_second.back());
  } else {
    std::printf("\n  SAMPLES LOST: the recording reached %zu of 10 minutes\n", per_second.size());
  }
  std::printf(
      "  fed %zu samples at 44.1 kHz = %.0f at 16 kHz; captured %zu; lost %.0f (one writer step "
      "= %.0f)\n",
      source.frames_fed(), expected, captured, lost, 16000.0 / 100.0 * speed);
  std::printf("  stop: %.1f ms, %zu samples at 16 kHz\n", stop_ms, samples.size());
  return per_second.size() == 10;
}

// Stop (take, stream down, join) and drop (what a cancel does) at several lengths.
void bench_end_by_length(PacedSource& source, double speed) {
  std::printf("paced x%.0f, ending a recording (target < 100 ms):\n", speed);
  for (const double seconds : {10.0, 60.0, 180.0, 600.0}) {
    double ms[2] = {0, 0};
    for (int cancel = 0; cancel < 2; ++cancel) {
      auto recorder = open(source.description());
      source.feed(seconds, speed);
      source.wait_fed();
      drain(*recorder);
      const auto t0 = Clock::now();
      if (cancel) {
        recorder.reset();
      } else {
        (void)recorder->stop();
      }
      ms[cancel] = ms_since(t0);
    }
    std::printf("  %4.0f s: stop %.1f ms, drop %.1f ms\n", seconds, ms[0], ms[1]);
  }
}

// The virtual microphone in real time, through the commands a page sends.
void bench_real_time(double seconds) {
  talvora::testing::TempDir dir;
  auto shell = talvora::testing::make_app_shell(dir.path());
  talvora::AppHandle app(shell);
  if (!talvora::init_db(app).ok()) {
    std::printf("real time: no database\n");
    return;
  }
  const auto started = talvora::testing::call(app, "start_capture");
  if (!started.ok) {
    std::printf("real time: start_capture failed: %s\n", started.text.c_str());
    return;
  }
  const double window = 10.0;
  std::vector<double> per_second;
  double cpu_before = cpu_seconds();
  for (double t = window; t <= seconds; t += window) {
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu = cpu_seconds();
    per_second.push_back((cpu - cpu_before) / window);
    cpu_before = cpu;
  }
  const auto t0 = Clock::now();
  const auto cancelled = talvora::testing::call(app, "cancel_capture");
  const double cancel_ms = ms_since(t0);
  std::printf("real time, %.0f s from vmic: CPU per second in each %.0f s (%% of a core):", seconds,
              window);
  for (double c : per_second) std::printf(" %.2f", 100 * c);
  std::printf("\n  first %.2f %%, last %.2f %%; cancel_capture answered %s in %.1f ms\n",
              100 * per_second.front(), 100 * per_second.back(), cancelled.text.c_str(), cancel_ms);
}

// The virtual microphone in real time: samples against the clock.
void bench_real_time_samples(double seconds) {
  auto recorder = open("");
  const auto opened = Clock::now();
  while (recorder->captured() == 0) {
    if (Clock::now() - opened > 5s) {
      std::printf("real time: no sample from vmic in 5 s\n");
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
  const auto t0 = Clock::now();
  const std::size_t at_start = recorder->captured();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = ms_since(t0) / 1000.0;
  const std::size_t captured = recorder->captured() - at_start;
  const double expected = elapsed * talvora::TARGET_SAMPLE_RATE;
  const auto s0 = Clock::now();
  (void)recorder->stop();
  std::printf(
      "real time, %.0f s from vmic: captured %zu, clock says %.0f (difference %.0f samples, %.1f "
      "ms); stop %.1f ms\n",
      seconds, captured, expected, captured - expected,
      1000.0 * (captured - expected) / talvora::TARGET_SAMPLE_RATE, ms_since(s0));
}

}  // namespace

int main(int argc, char** argv) {
  if (!talvora::testing::inside_test_env()) {
    std::printf("run inside scripts/with-test-env.sh\n");
    return 1;
  }
  const double real_seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
  const double speed = argc > 2 ? std::atof(argv[2]) : 20.0;
  talvora::testing::TempDir dir;
  PacedSource source(dir.path(), "benchsource");
  if (!source.ready()) {
    std::printf("the pipe source did not load\n");
    return 1;
  }
  bool complete = true;
  if (speed > 0) {
    complete = bench_paced_ten_minutes(source, speed);
    bench_end_by_length(source, speed);
  }
  if (real_seconds > 0) {
    bench_real_time(real_seconds);
    bench_real_time_samples(std::min(real_seconds, 60.0));
  }
  return complete ? 0 : 2;
}

// Printed timings of the dictation path's hot spots. The microphone and typing figures need the
// PulseAudio server and X display of scripts/with-test-env.sh.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "audio/resample.h"
#include "inject/inject.h"
#include "support/x_test_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvora::testing::XTestWindow;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Sorts its own copy, so the caller's run order survives. The input must not be empty. An even
// count yields the upper middle value: 30 runs give v[15], the 16th smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void bench_first_samples() {
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = Clock::now();
    auto recorder = talvora::start_recording(std::nullopt);
    if (!recorder) {
      std::printf("start to first samples: %s\n", recorder.error().c_str());
      return;
    }
    // Polling adds up to roughly one sleep to each figure. A run that never receives a sample ends
    // after 2 s and is still recorded, so it shows up as a worst case near 2000 ms.
    while ((*recorder)->captured() == 0 && ms_since(t0) < 2000) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    runs.push_back(ms_since(t0));
  }
  std::printf("start to first samples: median %.1f ms, worst %.1f ms (target < 50 ms)\n",
              median(runs), *std::max_element(runs.begin(), runs.end()));
}

void bench_typing() {
  XTestWindow window;
  if (!window.focused()) {
    std::printf("typing: no focused test window (run inside with-test-env)\n");
    return;
  }
  const std::string piece = "The quick brown fox — Grüße, naïve café, ß, 😀 jumps over 42 dogs. ";
  std::string text;
  std::size_t chars = 0;
  while (chars < 5000) {
    text += piece;
    // Counts code points, while the wait below compares text.size(), which is bytes; the two
    // differ because the piece holds multi-byte characters.
    chars += talvora::decode_utf8(piece).size();
  }
  const auto t0 = Clock::now();
  const bool ok = talvora::inject_text(text).ok();
  // The clock stops only after this wait, so the rate covers delivery to the window as well as
  // sending. A text that never completes can add up to 30 s.
  const auto received = window.wait_for_text(text.size(), std::chrono::seconds(30));
  const double seconds = ms_since(t0) / 1000.0;
  std::printf("typing: %zu chars in %.3f s = %.0f chars/s, %s (target >= 2000 chars/s, exact)\n",
              chars, seconds, chars / seconds,
              ok && received == text ? "every character exact" : "TEXT DIFFERS");
}

void bench_resample() {
  std::vector<float> input(60 * 48000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.01f * static_cast<float>(i));
  std::vector<double> runs;
  std::size_t out = 0;
  for (int i = 0; i < 30; ++i) {
    const auto t0 = Clock::now();
    // Summing the sizes puts each result to use; dividing by the number of runs gives the output
    // length of one pass.
    out += talvora::resample_linear(input, 48000).size();
    runs.push_back(ms_since(t0));
  }
  std::printf("resample 60 s at 48 kHz: median %.2f ms (target < 5 ms; %zu samples out)\n",
              median(runs), out / runs.size());
}

}  // namespace

int main() {
  bench_resample();
  bench_first_samples();
  bench_typing();
}

#pragma once
// A recording whose samples are handed over in-process instead of arriving from the sound server,
// for runs of many dictations that would otherwise open a stream each.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/recorder.h"
#include "transcribe/capture.h"
#include "transcribe/transcribe_state.h"

namespace talvora::testing {

// A tone loud enough to pass the silence check.
inline std::vector<float> tone(double seconds, std::uint32_t rate = 16000) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
  }
  return samples;
}

// Stores a recording of `samples` as start_capture stores one from the microphone.
inline void store_fed_recording(TranscribeState& state, std::vector<float> samples,
                                std::uint32_t rate = 16000) {
  auto list = std::make_shared<SampleList>();
  list->samples = std::move(samples);
  store_recording(state, std::make_unique<Recorder>(nullptr, std::move(list), rate));
}

}  // namespace talvora::testing

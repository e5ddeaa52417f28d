#pragma once
// A recording whose samples are handed over in-process instead of arriving from the sound server,
// for runs of many dictations that would otherwise open a stream each.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/recorder.h"
#include "audio/resample.h"
#include "db/db.h"
#include "settings/settings_store.h"
#include "shell/app.h"
#include "transcribe/capture.h"
#include "transcribe/dictation_inputs.h"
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

// A recording that holds the 16 kHz `samples` already, with no stream behind it.
inline std::unique_ptr<Recorder> fed_recorder(const std::vector<float>& samples) {
  auto list = std::make_shared<SampleList>(std::max<std::size_t>(samples.size(), 1));
  list->append(samples);
  return std::make_unique<Recorder>(nullptr, std::move(list), TARGET_SAMPLE_RATE);
}

// The settings and rules a start would read now: the stored ones, or the defaults and no rules
// without a database.
inline DictationInputs inputs_a_start_reads(const AppHandle& app) {
  auto pool = app.state<Db>().pool();
  if (!pool) return {default_settings()};
  auto inputs = read_dictation_inputs(*pool);
  return inputs ? std::move(*inputs) : DictationInputs{default_settings()};
}

// Stores a recording of 16 kHz `samples` as start_capture stores one from the microphone, with
// the settings and rules that start_capture would read.
inline void store_fed_recording(const AppHandle& app, const std::vector<float>& samples) {
  auto& state = app.state<TranscribeState>();
  PendingStart start(state);
  store_recording(state, fed_recorder(samples), inputs_a_start_reads(app), start.ticket());
}

}  // namespace talvora::testing

#include "transcribe/capture.h"

#include <utility>

#include "overlay/overlay.h"
#include "settings/settings_store.h"

namespace talvora {

void store_recording(TranscribeState& state, std::unique_ptr<Recorder> recorder) {
  std::shared_ptr<Recorder> replaced;
  {
    std::lock_guard lock(state.recorder_mutex);
    replaced = std::exchange(state.recorder, std::move(recorder));
  }
  replaced.reset();  // stopping a replaced stream waits for the sound server: outside the lock
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(state.started_at_mutex);
  state.started_at = now;
}

Result<std::unique_ptr<Recorder>> open_configured_recorder(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto settings = load_settings(*pool);
  if (!settings) return std::move(settings).take_error();
  return start_recording(settings->input_device);
}

Result<void> start_capture(const AppHandle& app, TranscribeState& state, const Db& db) {
  // Counted from before the test to after the events, so a stop never falls between the test and
  // the count, and a stop that waited for this start sees its "recording" before "transcribing".
  StartInProgress in_progress(state);
  {
    std::lock_guard lock(state.recorder_mutex);
    if (state.recorder) return make_error("capture already running");
  }
  auto recorder = open_configured_recorder(db);
  if (!recorder) return std::move(recorder).take_error();
  store_recording(state, std::move(*recorder));
  apply_overlay_state(app, "recording");
  emit_capture(app, {"recording", std::nullopt, std::nullopt});
  return {};
}

Result<void> cancel_capture(const AppHandle& app, TranscribeState& state) {
  std::shared_ptr<Recorder> taken;
  {
    std::lock_guard lock(state.recorder_mutex);
    taken.swap(state.recorder);
  }
  {
    std::lock_guard lock(state.started_at_mutex);
    state.started_at.reset();
  }
  taken.reset();  // the stream stops and the samples are discarded
  apply_overlay_state(app, "idle");
  emit_capture(app, {"cancelled", std::nullopt, std::nullopt});
  return {};
}

}  // namespace talvora

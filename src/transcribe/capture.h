#pragma once
// Starting and throwing away a recording, and storing one in the capture state.
#include <memory>

#include "audio/recorder.h"
#include "core/result.h"
#include "db/db.h"
#include "shell/app.h"
#include "transcribe/transcribe_state.h"

namespace talvora {

// Counts a start as in progress from its test to its store, on every path.
class StartInProgress {
 public:
  explicit StartInProgress(TranscribeState& state) : state_(state) { ++state_.starts_in_progress; }
  ~StartInProgress() { --state_.starts_in_progress; }
  StartInProgress(const StartInProgress&) = delete;
  StartInProgress& operator=(const StartInProgress&) = delete;

 private:
  TranscribeState& state_;
};

// Replaces whatever recording is stored (its stream stops, its samples are lost), then stores the
// start instant.
void store_recording(TranscribeState& state, std::unique_ptr<Recorder> recorder);

// Opens the input device named in the settings.
Result<std::unique_ptr<Recorder>> open_configured_recorder(const Db& db);

Result<void> start_capture(const AppHandle& app, TranscribeState& state, const Db& db);
Result<void> cancel_capture(const AppHandle& app, TranscribeState& state);

}  // namespace talvora

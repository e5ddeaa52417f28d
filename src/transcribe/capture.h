#pragma once
// Starting and throwing away a recording, storing one in the capture state, and the order of
// the capture commands.
#include <chrono>
#include <cstdint>
#include <memory>

#include "audio/recorder.h"
#include "core/result.h"
#include "db/db.h"
#include "shell/app.h"
#include "transcribe/dictation_inputs.h"
#include "transcribe/transcribe_state.h"

namespace talvora {

// A stop or cancel gives up waiting for an earlier start after this long; the start, should it
// still store a recording, drops it instead (its stop or cancel has already answered).
inline constexpr std::chrono::seconds kPendingStartWait{10};

// A start from its dispatch until its events are sent, with the ticket that orders it.
class PendingStart {
 public:
  explicit PendingStart(TranscribeState& state);
  ~PendingStart() { done(); }
  PendingStart(const PendingStart&) = delete;
  PendingStart& operator=(const PendingStart&) = delete;

  std::uint64_t ticket() const { return ticket_; }
  // No longer pending: wakes the stops and cancels waiting for it. Idempotent.
  void done();

 private:
  TranscribeState& state_;
  std::uint64_t ticket_;
  bool pending_ = true;
};

// For a stop or cancel at its dispatch: the ticket of the latest start sent before it.
std::uint64_t starts_sent_so_far(TranscribeState& state);

inline constexpr char kMicrophoneStopped[] =
    "Microphone stopped during the recording. Only what came before was transcribed.";

// A recording taken out of the capture state, with the settings and rules its start read.
struct TakenRecording {
  std::shared_ptr<Recorder> recorder;
  DictationInputs inputs;
  // No recording, because its microphone ended it before this stop came.
  bool microphone_stopped = false;
  explicit operator bool() const { return recorder != nullptr; }
};

// Waits (at most kPendingStartWait) for the starts up to `through` that are still pending, marks
// them ended, then takes the recording if one of them stored it; a later start's recording stays.
TakenRecording take_recording_through(TranscribeState& state, std::uint64_t through);
// The recording of the start `ticket` when it is still the one stored (waiting for that start
// to store it first), marked as ended by its microphone.
TakenRecording take_stopped_recording(TranscribeState& state, std::uint64_t ticket);

// Stores the start's recording, replacing a recording stored by an earlier start (its stream
// stops, its samples are lost), then the start instant. False, with the recording dropped, when a
// stop or cancel sent after this start has already ended it or a later start's recording is
// stored.
bool store_recording(TranscribeState& state, std::unique_ptr<Recorder> recorder,
                     DictationInputs inputs, std::uint64_t ticket);

// A recording opened on the input device named in the settings, with those settings and the
// rules read alongside them.
struct ConfiguredRecording {
  std::unique_ptr<Recorder> recorder;
  DictationInputs inputs;
};
Result<ConfiguredRecording> open_configured_recorder(const Db& db);

Result<void> start_capture(const AppHandle& app, TranscribeState& state, const Db& db,
                           PendingStart& start);
// Ends the recording of a start sent up to `through`, if any.
Result<void> cancel_capture(const AppHandle& app, TranscribeState& state, std::uint64_t through);

}  // namespace talvora

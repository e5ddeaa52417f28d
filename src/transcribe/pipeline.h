#pragma once
// Ending a recording by transcribing it: engine, dictionary rules, typing, history, events.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/db.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "transcribe/capture.h"
#include "transcribe/transcribe_state.h"

namespace talvora {

inline constexpr std::chrono::seconds QUICK_CAPTURE_SECONDS{5};
inline constexpr float SILENCE_THRESHOLD = 0.001f;
inline constexpr char CLOUD_MODEL_LABEL[] = "whisper-large-v3";
inline constexpr char kSilenceMessage[] = "Microphone returned silence. Check your input device.";

struct EngineOutput {
  std::string text;
  std::string engine;
  std::optional<std::string> model;
  std::optional<std::string> language;
};

// True when no sample reaches the threshold in absolute value; NaN counts as sound.
bool is_silent(const std::vector<float>& samples);

// Whole milliseconds from `started_at` to `now`; 0 when there is no start or it lies ahead.
std::int64_t elapsed_ms(std::optional<std::chrono::steady_clock::time_point> started_at,
                        std::chrono::steady_clock::time_point now);

Result<EngineOutput> run_engine(const AppHandle& app, const Settings& settings,
                                std::vector<float> samples_16k);

// Transcribes a recording already taken, types and stores it. With `ended_early` (the
// microphone stopped under it) the dictation then ends in the "error" state with that notice
// instead of "complete".
Result<std::string> transcribe_taken(const AppHandle& app, const Db& db, TranscribeState& state,
                                     TakenRecording taken,
                                     std::optional<std::string> ended_early = std::nullopt);

// Ends the recording of a start sent up to `through` (see take_recording_through) and
// transcribes it.
Result<std::string> stop_and_transcribe(const AppHandle& app, const Db& db, TranscribeState& state,
                                        std::uint64_t through);

Result<std::string> stop_capture(const AppHandle& app, TranscribeState& state, const Db& db,
                                 std::uint64_t through);
// At the program's end: a recording still running (the hotkey held, a toggle on, a quick
// capture waiting) is transcribed in the background as a stop would; the end waits for it.
void stop_capture_at_end(const AppHandle& app);
// The quick capture; `start` stops being pending once its recording is stored.
Result<std::string> transcribe_now(const AppHandle& app, const Db& db, TranscribeState& state,
                                   PendingStart& start);

}  // namespace talvora

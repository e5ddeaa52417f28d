#include "transcribe/pipeline.h"

#include <cmath>
#include <cstdio>

#include "audio/recorder.h"
#include "audio/wav.h"
#include "core/blocking_result.h"
#include "core/runtime.h"
#include "core/time_stamp.h"
#include "core/uuid.h"
#include "db/history.h"
#include "dictionary/apply_dictionary.h"
#include "engine_cloud/engine_cloud.h"
#include "engine_local/engine_local.h"
#include "inject/inject.h"
#include "overlay/overlay.h"
#include "transcribe/capture.h"
#include "transcribe/dictation_notice.h"
#include "transcribe/stopped_microphone.h"
#include "transcribe/word_count.h"

namespace talvora {
namespace {

std::optional<std::chrono::steady_clock::time_point> take_started_at(TranscribeState& state) {
  std::lock_guard lock(state.started_at_mutex);
  auto taken = state.started_at;
  state.started_at.reset();
  return taken;
}

Error report_failure(const AppHandle& app, Error error) {
  apply_overlay_state(app, "error");
  emit_capture(app, {"error", std::nullopt, error.message});
  return error;
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Result<EngineOutput> run_cloud(const Settings& settings, const std::vector<float>& samples) {
  auto wav = encode_wav(samples);
  if (!wav) return std::move(wav).take_error();
  auto reply = transcribe_cloud(*wav, settings.cloud_language);
  if (!reply) return std::move(reply).take_error();
  return EngineOutput{std::move(reply->text), "cloud", CLOUD_MODEL_LABEL,
                      std::move(reply->language)};
}

Result<EngineOutput> run_local(const AppHandle& app, const Settings& settings,
                               std::vector<float> samples) {
  std::optional<std::string> language;
  if (ends_with(settings.local_model, ".en")) language = "en";
  auto text = runtime::await_result(
      transcribe_local_task(app, std::move(samples), settings.local_model, language));
  if (!text) return std::move(text).take_error();
  return EngineOutput{std::move(*text), "local", settings.local_model, std::nullopt};
}

// Typing fails only the injected flag; an empty text is not typed and counts as typed.
bool type_if_asked(const Settings& settings, const std::string& text) {
  if (!settings.auto_inject) return false;
  if (text.empty()) return true;
  return inject_text(text).ok();
}

}  // namespace

bool is_silent(const std::vector<float>& samples) {
  for (float x : samples) {
    if (!(std::fabs(x) < SILENCE_THRESHOLD)) return false;
  }
  return true;
}

std::int64_t elapsed_ms(std::optional<std::chrono::steady_clock::time_point> started_at,
                        std::chrono::steady_clock::time_point now) {
  if (!started_at || *started_at > now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *started_at).count();
}

Result<EngineOutput> run_engine(const AppHandle& app, const Settings& settings,
                                std::vector<float> samples_16k) {
  if (is_silent(samples_16k)) return make_error(kSilenceMessage);
  if (settings.engine == "cloud") return run_cloud(settings, samples_16k);
  return run_local(app, settings, std::move(samples_16k));
}

Result<std::string> stop_and_transcribe(const AppHandle& app, const Db& db, TranscribeState& state,
                                        std::uint64_t through) {
  // A dictation under way keeps the program from ending until its row is stored and its text
  // typed.
  const auto end_hold = app.hold_end();
  auto taken = take_recording_through(state, through);
  if (!taken) {
    return make_error(taken.microphone_stopped ? kMicrophoneStopped : "no capture running");
  }
  return transcribe_taken(app, db, state, std::move(taken));
}

Result<std::string> transcribe_taken(const AppHandle& app, const Db& db, TranscribeState& state,
                                     TakenRecording taken, std::optional<std::string> ended_early) {
  const auto duration_ms = elapsed_ms(take_started_at(state), std::chrono::steady_clock::now());

  apply_overlay_state(app, "transcribing");
  emit_capture(app, {"transcribing", std::nullopt, std::nullopt});
  auto samples = stop_recording(*taken.recorder);
  taken.recorder.reset();
  // The settings and rules its start read: reading them again here could fail on a database
  // that another program holds, and the recording or its rules would be lost with it.
  const Settings& settings = taken.inputs.settings;
  const auto& rules = taken.inputs.rules;

  // The recording is gone from here on, so every failure is shown as the dictation's error
  // rather than leaving the overlay on "transcribing".
  auto pool = db.pool();
  if (!pool) return report_failure(app, std::move(pool).take_error());

  auto output = run_engine(app, settings, std::move(samples));
  if (!output) return report_failure(app, std::move(output).take_error());

  // Rules that could not be read leave the text as the engine gave it; the notice says so.
  std::string text = rules ? apply_dictionary(output->text, *rules) : std::move(output->text);
  const bool injected = type_if_asked(settings, text);
  DictationShortfall shortfall;
  shortfall.typed = settings.auto_inject && injected && !text.empty();
  if (!rules) shortfall.rules_error = rules.error();

  HistoryEntry row;
  row.id = new_uuid_v4();
  row.created_at = rfc3339_now();
  row.word_count = count_words(text);
  row.text = text;
  row.engine = output->engine;
  row.model = output->model;
  row.language = output->language;
  row.duration_ms = duration_ms;
  row.injected = injected;
  // A dictation whose row was not stored still completes, and its notice says why.
  if (auto inserted = insert_history(*pool, row); !inserted) {
    std::fprintf(stderr, "[talvora] history row not stored: %s\n", inserted.error().c_str());
    shortfall.row_error = inserted.error();
  }
  auto notice = shortfall_notice(shortfall);

  if (ended_early) {
    if (notice) *ended_early += " " + *notice;
    return report_failure(app, make_error(std::move(*ended_early)));
  }
  apply_overlay_state(app, "idle");
  emit_capture(app, {"complete", text, std::move(notice)});
  return text;
}

Result<std::string> stop_capture(const AppHandle& app, TranscribeState& state, const Db& db,
                                 std::uint64_t through) {
  return stop_and_transcribe(app, db, state, through);
}

void stop_capture_at_end(const AppHandle& app) {
  const auto& registered = app.backend()->state();
  if (!registered.has<Db>() || !registered.has<TranscribeState>()) return;
  auto& state = app.state<TranscribeState>();
  // Taken here rather than in the task, so the end cannot finish before the task begins.
  runtime::spawn([app, hold = app.hold_end(), through = starts_sent_so_far(state)] {
    (void)stop_and_transcribe(app, app.state<Db>(), app.state<TranscribeState>(), through);
  });
}

Result<std::string> transcribe_now(const AppHandle& app, const Db& db, TranscribeState& state,
                                   PendingStart& start) {
  auto opened = open_configured_recorder(db);
  if (!opened) return std::move(opened).take_error();
  end_when_microphone_stops(app, *opened->recorder, start.ticket());
  // Ended before it could record by a stop or cancel sent after it, or a start sent after it
  // is recording: nothing of its own to transcribe.
  if (!store_recording(state, std::move(opened->recorder), std::move(opened->inputs),
                       start.ticket())) {
    return make_error("no capture running");
  }
  apply_overlay_state(app, "recording");
  start.done();
  runtime::sleep_for(QUICK_CAPTURE_SECONDS);
  return stop_and_transcribe(app, db, state, start.ticket());
}

}  // namespace talvora

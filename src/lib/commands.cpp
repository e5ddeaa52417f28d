// The table of commands and, for each, the decoding of its values in order before its body runs.
#include <array>

#include "audio/input_devices.h"
#include "auth/auth.h"
#include "db/db.h"
#include "db/history.h"
#include "dictionary/dictionary_store.h"
#include "hotkey/hotkey.h"
#include "lib/command_args.h"
#include "lib/dispatch.h"
#include "models/download.h"
#include "models/models.h"
#include "overlay/overlay.h"
#include "settings/settings_store.h"
#include "stats/stats.h"
#include "transcribe/capture.h"
#include "transcribe/pipeline.h"

namespace talvora {
namespace {

// ---- settings

void run_get_settings(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, get_settings(db));
}

// settings_from_value both decodes and refuses: record() puts its message behind the key and
// command name, and update_settings runs only with a fully decoded value.
void run_update_settings(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto settings = CommandArgs(call).record<Settings>("settings", settings_from_value);
  // The error travels in a Result<void> because answer() takes either that or a JSON result; on
  // failure both overloads send just the error text.
  if (!settings) return answer(call, Result<void>(std::move(settings).take_error()));
  answer(call, update_settings(db, *settings));
}

// Why the database is not open, for the page's splash; null when there is nothing to tell.
void run_database_problem(CommandCall& call) {
  const auto problem = call.app.state<Db>().problem();
  // The explicit Result picks the JSON overload of answer(). A problem goes out as a JSON value
  // and its absence as null, and both count as success.
  answer(call, Result<nlohmann::ordered_json>(problem ? nlohmann::ordered_json(*problem)
                                                      : nlohmann::ordered_json(nullptr)));
}

// ---- history, statistics and dictionary

void run_list_history(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  // A missing or null limit is no error: it reaches list_history as an empty optional. Only a
  // value of the wrong type, or an integer beyond the signed 64-bit range, is refused here.
  auto limit = CommandArgs(call).optional_i64("limit");
  if (!limit) return answer(call, Result<void>(std::move(limit).take_error()));
  answer(call, list_history(db, *limit));
}

void run_delete_history_entry(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto id = CommandArgs(call).string("id");
  if (!id) return answer(call, Result<void>(std::move(id).take_error()));
  answer(call, delete_history_entry(db, *id));
}

void run_clear_history(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, clear_history(db));
}

void run_copy_history_entry(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto id = CommandArgs(call).string("id");
  if (!id) return answer(call, Result<void>(std::move(id).take_error()));
  answer(call, copy_history_entry(db, *id));
}

void run_summary(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, summary(db));
}

void run_list_entries(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, list_entries(db));
}

void run_upsert_entry(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto entry = CommandArgs(call).record<DictEntry>("entry", dict_entry_from_value);
  if (!entry) return answer(call, Result<void>(std::move(entry).take_error()));
  // The decoded entry is moved out of its Result, so `entry` must not be read after this line.
  answer(call, upsert_entry(db, std::move(entry).value()));
}

void run_delete_entry(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto id = CommandArgs(call).string("id");
  if (!id) return answer(call, Result<void>(std::move(id).take_error()));
  answer(call, delete_entry(db, *id));
}

// ---- dictation

// The capture commands take their place in line when dispatched, not when their tasks begin:
// a stop or cancel sent after a start ends that start's recording, whichever task runs first.

std::function<void(CommandCall&)> order_start_capture(const CommandCall& call) {
  // Made here, on the dispatching thread, so that the start has its place before the next call is
  // dispatched. The shared pointer keeps it alive until the task has run, and keeps the lambda
  // copyable, which std::function requires.
  auto start = std::make_shared<PendingStart>(call.app.state<TranscribeState>());
  return [start](CommandCall& call) {
    auto& state = call.app.state<TranscribeState>();
    const auto& db = call.app.state<Db>();
    answer(call, start_capture(call.app, state, db, *start));
    start->done();
  };
}

std::function<void(CommandCall&)> order_stop_capture(const CommandCall& call) {
  // The capture is evaluated now, not when the task runs. With start A, stop, start B sent in that
  // order, `through` is taken before B is dispatched, so the stop covers A and leaves B alone even
  // if B's task runs first. Reading it inside the body would lose that order.
  return [through = starts_sent_so_far(call.app.state<TranscribeState>())](CommandCall& call) {
    auto& state = call.app.state<TranscribeState>();
    const auto& db = call.app.state<Db>();
    auto text = stop_capture(call.app, state, db, through);
    // A failed stop answers with its error text; otherwise the text goes to the page as a JSON
    // value.
    if (!text) return answer(call, Result<void>(std::move(text).take_error()));
    answer(call, nlohmann::ordered_json(*text));
  };
}

std::function<void(CommandCall&)> order_cancel_capture(const CommandCall& call) {
  // Takes its limit at dispatch just as a stop does, so a cancel does not reach a start that was
  // sent after it.
  return [through = starts_sent_so_far(call.app.state<TranscribeState>())](CommandCall& call) {
    answer(call, cancel_capture(call.app, call.app.state<TranscribeState>(), through));
  };
}

std::function<void(CommandCall&)> order_transcribe_now(const CommandCall& call) {
  // This command takes a place among the starts too, so a stop or cancel sent later counts it like
  // a start_capture.
  auto start = std::make_shared<PendingStart>(call.app.state<TranscribeState>());
  return [start](CommandCall& call) {
    const auto& db = call.app.state<Db>();
    auto& state = call.app.state<TranscribeState>();
    auto text = transcribe_now(call.app, db, state, *start);
    // Called before the outcome is looked at, so that the failure and success paths below both
    // come after it.
    start->done();
    if (!text) return answer(call, Result<void>(std::move(text).take_error()));
    answer(call, nlohmann::ordered_json(*text));
  };
}

void run_test_microphone(CommandCall& call) {
  // Absent and null both mean that no device was named, and test_microphone gets the empty
  // optional as it is.
  auto device = CommandArgs(call).optional_string("device");
  if (!device) return answer(call, Result<void>(std::move(device).take_error()));
  answer(call, test_microphone(*device));
}

void run_list_input_devices(CommandCall& call) {
  answer(call, list_input_devices());
}

void run_set_overlay_state(CommandCall& call) {
  // Only the JSON type is checked here; the string goes on to set_overlay_state whatever state it
  // names.
  auto state = CommandArgs(call).string("state");
  if (!state) return answer(call, Result<void>(std::move(state).take_error()));
  set_overlay_state(call.app, *state);
  answer(call, Result<void>());
}

void run_set_overlay_visible(CommandCall& call) {
  // Must be a JSON boolean: 1 or "true" is refused, not converted.
  auto visible = CommandArgs(call).boolean("visible");
  if (!visible) return answer(call, Result<void>(std::move(visible).take_error()));
  set_overlay_visible(call.app, *visible);
  answer(call, Result<void>());
}

// ---- models

void run_list_models(CommandCall& call) {
  answer(call, list_models(call.app));
}

void run_download_model(CommandCall& call) {
  auto name = CommandArgs(call).string("name");
  if (!name) return answer(call, Result<void>(std::move(name).take_error()));
  // download_model returns only when the transfer has been installed, has failed or was cancelled,
  // so this answer can come long after the call. Progress reaches the page meanwhile through
  // events, and cancel_download can run because it has a task of its own.
  answer(call, download_model(call.app, *name));
}

void run_cancel_download(CommandCall& call) {
  auto name = CommandArgs(call).string("name");
  if (!name) return answer(call, Result<void>(std::move(name).take_error()));
  // This only sets a flag that the transfer polls, so success here does not mean that the transfer
  // has ended; the download's own call then fails with "cancelled". With no download running the
  // flag does no harm, since the next start of that name clears it.
  cancel_download(*name);
  answer(call, Result<void>());
}

void run_delete_model(CommandCall& call) {
  auto name = CommandArgs(call).string("name");
  if (!name) return answer(call, Result<void>(std::move(name).take_error()));
  answer(call, delete_model(call.app, *name));
}

// ---- account

void run_auth_status(CommandCall& call) {
  answer(call, Result<nlohmann::ordered_json>(auth_status()));
}

void run_verify_api_key(CommandCall& call) {
  // The key may be left out here, unlike in set_api_key; verify_api_key receives the empty
  // optional. The name is matched exactly, so the page must send `apiKey` in this spelling.
  auto api_key = CommandArgs(call).optional_string("apiKey");
  if (!api_key) return answer(call, Result<void>(std::move(api_key).take_error()));
  answer(call, verify_api_key(*api_key));
}

void run_set_api_key(CommandCall& call) {
  auto api_key = CommandArgs(call).string("apiKey");
  if (!api_key) return answer(call, Result<void>(std::move(api_key).take_error()));
  answer(call, set_api_key(*api_key));
}

void run_clear_api_key(CommandCall& call) {
  answer(call, clear_api_key());
}

void run_open_login(CommandCall& call) {
  // The inner conversion makes a JSON value of what open_login returns; the outer Result marks it
  // as a success and selects the JSON overload.
  answer(call, Result<nlohmann::ordered_json>(nlohmann::ordered_json(open_login())));
}

// ---- hotkey

void run_get_binding(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, get_binding(db));
}

void run_set_binding(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  CommandArgs args(call);
  // Arguments are decoded in turn and the first refusal ends the call: if both are wrong, the page
  // hears only about `binding`. Nothing is bound until both have been read.
  auto binding = args.string("binding");
  if (!binding) return answer(call, Result<void>(std::move(binding).take_error()));
  auto mode = args.string("mode");
  if (!mode) return answer(call, Result<void>(std::move(mode).take_error()));
  answer(call, set_binding(call.app, db, *binding, *mode));
}

void run_pause_hotkey(CommandCall& call) {
  auto paused = CommandArgs(call).boolean("paused");
  if (!paused) return answer(call, Result<void>(std::move(paused).take_error()));
  // The window and page of the call go along, so pause_hotkey is told which page asked.
  answer(call, pause_hotkey(call.app, *paused, PageRef{call.window, call.page}));
}

// Each row sets exactly one of `task` and `ordered`; the four capture rows pass nullptr for the
// first because dispatch uses `ordered` whenever it is set. Names must match what the page sends
// and be unique, as the lookup stops at the first match.
constexpr std::array kCommands{
    CommandEntry{"get_settings", run_get_settings},
    CommandEntry{"update_settings", run_update_settings},
    CommandEntry{"database_problem", run_database_problem},
    CommandEntry{"start_capture", nullptr, order_start_capture},
    CommandEntry{"stop_capture", nullptr, order_stop_capture},
    CommandEntry{"cancel_capture", nullptr, order_cancel_capture},
    CommandEntry{"transcribe_now", nullptr, order_transcribe_now},
    CommandEntry{"test_microphone", run_test_microphone},
    CommandEntry{"list_input_devices", run_list_input_devices},
    CommandEntry{"set_overlay_state", run_set_overlay_state},
    CommandEntry{"set_overlay_visible", run_set_overlay_visible},
    CommandEntry{"list_history", run_list_history},
    CommandEntry{"delete_history_entry", run_delete_history_entry},
    CommandEntry{"clear_history", run_clear_history},
    CommandEntry{"copy_history_entry", run_copy_history_entry},
    CommandEntry{"summary", run_summary},
    CommandEntry{"list_entries", run_list_entries},
    CommandEntry{"upsert_entry", run_upsert_entry},
    CommandEntry{"delete_entry", run_delete_entry},
    CommandEntry{"list_models", run_list_models},
    CommandEntry{"download_model", run_download_model},
    CommandEntry{"cancel_download", run_cancel_download},
    CommandEntry{"delete_model", run_delete_model},
    CommandEntry{"auth_status", run_auth_status},
    CommandEntry{"verify_api_key", run_verify_api_key},
    CommandEntry{"set_api_key", run_set_api_key},
    CommandEntry{"clear_api_key", run_clear_api_key},
    CommandEntry{"open_login", run_open_login},
    CommandEntry{"get_binding", run_get_binding},
    CommandEntry{"set_binding", run_set_binding},
    CommandEntry{"pause_hotkey", run_pause_hotkey},
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and callers
// may keep pointers to its entries.
std::span<const CommandEntry> command_table() {
  return kCommands;
}

}  // namespace talvora

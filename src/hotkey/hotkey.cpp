#include "hotkey/hotkey.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime.h"
#include "hotkey/binding.h"
#include "hotkey/hotkey_state.h"
#include "settings/settings_store.h"

namespace talvora {
namespace {

// The chord last registered successfully. Its lock is held for a whole registration (taking
// out and unregistering the previous chord, registering the new one, storing it), so two
// registrations at the same moment cannot leave two grabs with only one remembered. It is held
// while the main thread carries out the requests; the main thread never takes it.
struct CurrentShortcut {
  std::mutex mutex;
  std::optional<HotkeyChord> chord;
  std::string mode;
  // Set while the chord is remembered but not grabbed, so its keys reach the focused window:
  // the page that asked for it. The pause ends with that page.
  std::optional<PageRef> paused_by;
};

Result<void> grab_chord(const AppHandle& app, GlobalShortcutService& service,
                        const HotkeyChord& chord, const std::string& mode) {
  return service.register_shortcut(
      chord, [app, mode](ShortcutState state) { on_hotkey_event(app, mode, state); });
}

CurrentShortcut& current_shortcut() {
  static CurrentShortcut slot;
  return slot;
}

// Ends a pause under the slot's lock: the chord is grabbed again. A chord that cannot be
// grabbed again (another program took it meanwhile) is no longer in force.
Result<void> resume_locked(const AppHandle& app, GlobalShortcutService& service,
                           CurrentShortcut& slot) {
  if (!slot.paused_by) return {};
  slot.paused_by.reset();
  if (!slot.chord) return {};
  auto grabbed = grab_chord(app, service, *slot.chord, slot.mode);
  if (!grabbed) slot.chord.reset();
  return grabbed;
}

void report_registration_failure(const std::string& error) {
  std::fprintf(stderr, "[talvora] hotkey registration failed: %s\n", error.c_str());
}

// The page that paused the hotkey went away (reloaded, or its window closed) before resuming it:
// no one is left to resume it, so the grab is taken back here. There is no page to tell of a
// failure either, so it goes where the start-up registration's failure goes.
void resume_after_page_gone(const AppHandle& app, const std::string& window) {
  runtime::spawn([app, window] {
    GlobalShortcutService* service = app.global_shortcut();
    if (!service) return;
    auto& slot = current_shortcut();
    std::lock_guard lock(slot.mutex);
    if (!slot.paused_by || slot.paused_by->window != window ||
        app.backend()->page_number(window) == slot.paused_by->page) {
      return;
    }
    if (auto resumed = resume_locked(app, *service, slot); !resumed) {
      report_registration_failure(resumed.error());
    }
  });
}

// The start-up registration waits for the main page to listen to `hotkey`: a press before
// that would be reported to no one and lost, however slowly the page loads.
bool take_startup_registration(HotkeyState& state) {
  std::lock_guard lock(state.startup_mutex);
  return std::exchange(state.startup_waiting, false);
}

constexpr const char* kHotkeyPage = "main";

// Asking is also what opens the database again after a failed opening (Db::pool), so the
// hotkey comes once the cause has gone, without a restart and without a page asking.
void wait_for_database(const Db& db) {
  auto pause = kHotkeyDatabaseRetryFirst;
  while (!db.pool()) {
    runtime::sleep_for(pause);
    pause = std::min(pause * 2, kHotkeyDatabaseRetryLongest);
  }
}

void register_stored_binding(const AppHandle& app) {
  auto pool = app.state<Db>().pool();
  if (!pool) return;
  auto settings = load_settings(*pool);
  if (!settings) return;
  // Window managers often keep the default chord (Alt+Space) for themselves: without this line
  // the hotkey would simply do nothing, with no hint why.
  if (auto registered = register_hotkey(app, settings->hotkey_binding, settings->hotkey_mode);
      !registered) {
    report_registration_failure(registered.error());
  }
}

// Once the main page has listened to `hotkey`, it stops only while it loads again (at the end of
// onboarding, say): a press or release then would be heard by no one, so it is kept for the
// page instead of sent. Runs on the shortcut service's thread; the check and the keeping
// share the lock that handing over takes, so each event is either sent as it comes or kept until
// the page listens, and the page hears them in order.
bool keep_if_missed(const AppHandle& app, const std::string& payload) {
  auto& state = app.state<HotkeyState>();
  std::lock_guard lock(state.missed_mutex);
  if (!state.main_page_listened || !app.has_window(kHotkeyPage) ||
      app.backend()->is_listening(kHotkeyPage, "hotkey")) {
    return false;
  }
  if (state.missed.size() == HotkeyState::kMaxMissed) {
    state.missed.erase(state.missed.begin(), state.missed.begin() + 2);
  }
  state.missed.push_back(payload);
  return true;
}

// The page listens again (the shell's main thread): it hears what it missed, in order, before
// anything that comes after. It is told just after the answer that puts its handler in place,
// before the page has run that answer's steps: hence a task of the page's own.
void hand_over_missed(const AppHandle& app) {
  auto& state = app.state<HotkeyState>();
  std::lock_guard lock(state.missed_mutex);
  state.main_page_listened = true;
  for (const std::string& payload : state.missed) app.backend()->emit_as_task("hotkey", payload);
  state.missed.clear();
}

// Runs on the shell's main thread, which must not wait: the registration goes to a task.
void on_page_listening(const AppHandle& app, const std::string& window, const std::string& event) {
  if (window != kHotkeyPage || event != "hotkey") return;
  hand_over_missed(app);
  if (!take_startup_registration(app.state<HotkeyState>())) return;
  runtime::spawn([app] { register_stored_binding(app); });
}

}  // namespace

void init_hotkey(AppHandle app) {
  current_shortcut();
  app.backend()->add_page_gone_listener(resume_after_page_gone);
  app.backend()->add_listening_listener(on_page_listening);
  runtime::spawn([app = std::move(app)] { hotkey_startup_task(app); });
}

void hotkey_startup_task(const AppHandle& app) {
  runtime::sleep_for(kHotkeyStartupDelay);
  if (!app.backend()->state().has<Db>()) return;
  wait_for_database(app.state<Db>());
  // Without a main window (a closed one included) there is no page to wait for.
  if (!app.has_window(kHotkeyPage)) {
    register_stored_binding(app);
    return;
  }
  auto& state = app.state<HotkeyState>();
  {
    std::lock_guard lock(state.startup_mutex);
    state.startup_waiting = true;
  }
  // Set before looking, so a subscription reported in between still finds it waiting.
  if (app.backend()->is_listening(kHotkeyPage, "hotkey") && take_startup_registration(state)) {
    register_stored_binding(app);
  }
}

Result<void> register_hotkey(const AppHandle& app, const std::string& binding,
                             const std::string& mode) {
  auto chord = parse_binding(binding);
  if (!chord) return std::move(chord).take_error();
  GlobalShortcutService* service = app.global_shortcut();
  if (!service) return make_error("the global shortcut service is not available");

  auto& slot = current_shortcut();
  std::lock_guard lock(slot.mutex);
  if (auto previous = std::exchange(slot.chord, std::nullopt); previous && !slot.paused_by) {
    (void)service->unregister(*previous);
  }
  // A new registration ends a pause: the new chord is grabbed at once.
  slot.paused_by.reset();
  auto registered = grab_chord(app, *service, *chord, mode);
  if (!registered) return registered;
  slot.chord = std::move(*chord);
  slot.mode = mode;
  return {};
}

Result<void> pause_hotkey(const AppHandle& app, bool paused, const PageRef& caller) {
  GlobalShortcutService* service = app.global_shortcut();
  if (!service) return make_error("the global shortcut service is not available");
  auto& slot = current_shortcut();
  std::lock_guard lock(slot.mutex);
  if (!paused) return resume_locked(app, *service, slot);
  if (slot.paused_by) return {};
  // A page already gone would never resume it.
  if (app.backend()->page_number(caller.window) != caller.page) return {};
  slot.paused_by = caller;
  if (!slot.chord) return {};
  return service->unregister(*slot.chord);
}

void on_hotkey_event(const AppHandle& app, const std::string& mode, ShortcutState state) {
  const char* kind = "released";
  if (state == ShortcutState::Pressed) kind = mode == "toggle" ? "toggled" : "pressed";
  nlohmann::ordered_json event;
  event["kind"] = kind;
  event["mode"] = mode;
  const std::string payload = event.dump();
  if (keep_if_missed(app, payload)) return;
  // As a task of the page's, as the handed-over ones are: they stay in order.
  app.backend()->emit_as_task("hotkey", payload);
}

nlohmann::ordered_json hotkey_config_to_json(const std::string& mode, const std::string& binding) {
  nlohmann::ordered_json config;
  config["mode"] = mode;
  config["binding"] = binding;
  return config;
}

Result<nlohmann::ordered_json> get_binding(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto settings = load_settings(*pool);
  if (!settings) return std::move(settings).take_error();
  return hotkey_config_to_json(settings->hotkey_mode, settings->hotkey_binding);
}

Result<nlohmann::ordered_json> set_binding(const AppHandle& app, const Db& db,
                                           const std::string& binding, const std::string& mode) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto settings = load_settings(*pool);
  if (!settings) return std::move(settings).take_error();
  settings->hotkey_binding = binding;
  settings->hotkey_mode = mode;
  auto saved = save_settings(db, *settings);
  if (!saved) return std::move(saved).take_error();
  auto registered = register_hotkey(app, binding, mode);
  if (!registered) return std::move(registered).take_error();
  return hotkey_config_to_json(mode, binding);
}

}  // namespace talvora

#include "hotkey/hotkey.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime.h"
#include "hotkey/binding.h"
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
  // The chord is remembered but not grabbed, so its keys reach the focused window.
  bool paused = false;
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

}  // namespace

void init_hotkey(AppHandle app) {
  current_shortcut();
  runtime::spawn([app = std::move(app)] { hotkey_startup_task(app); });
}

void hotkey_startup_task(const AppHandle& app) {
  runtime::sleep_for(kHotkeyStartupDelay);
  if (!app.backend()->state().has<Db>()) return;
  auto pool = app.state<Db>().pool();
  if (!pool) return;
  auto settings = load_settings(*pool);
  if (!settings) return;
  // Window managers often keep the default chord (Alt+Space) for themselves: without this line
  // the hotkey would simply do nothing, with no hint why.
  if (auto registered = register_hotkey(app, settings->hotkey_binding, settings->hotkey_mode);
      !registered) {
    std::fprintf(stderr, "[talvora] hotkey registration failed: %s\n", registered.error().c_str());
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
  if (auto previous = std::exchange(slot.chord, std::nullopt); previous && !slot.paused) {
    (void)service->unregister(*previous);
  }
  // A new registration ends a pause: the new chord is grabbed at once.
  slot.paused = false;
  auto registered = grab_chord(app, *service, *chord, mode);
  if (!registered) return registered;
  slot.chord = std::move(*chord);
  slot.mode = mode;
  return {};
}

Result<void> pause_hotkey(const AppHandle& app, bool paused) {
  GlobalShortcutService* service = app.global_shortcut();
  if (!service) return make_error("the global shortcut service is not available");
  auto& slot = current_shortcut();
  std::lock_guard lock(slot.mutex);
  if (paused == slot.paused) return {};
  slot.paused = paused;
  if (!slot.chord) return {};
  if (paused) return service->unregister(*slot.chord);
  auto grabbed = grab_chord(app, *service, *slot.chord, slot.mode);
  // A chord that cannot be grabbed again is no longer in force.
  if (!grabbed) slot.chord.reset();
  return grabbed;
}

void on_hotkey_event(const AppHandle& app, const std::string& mode, ShortcutState state) {
  const char* kind = "released";
  if (state == ShortcutState::Pressed) kind = mode == "toggle" ? "toggled" : "pressed";
  nlohmann::ordered_json event;
  event["kind"] = kind;
  event["mode"] = mode;
  app.emit("hotkey", event);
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

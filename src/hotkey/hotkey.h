#pragma once
// The one global hotkey: registered from the settings at start-up and by `set_binding`, and
// reported to the pages as `hotkey` events.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.h"
#include "db/db.h"
#include "shell/app.h"
#include "shell/global_shortcut.h"

namespace talvora {

inline constexpr std::chrono::milliseconds kHotkeyStartupDelay{800};
// While the database is not open after the delay, it is asked for again after these pauses,
// doubling from the first to the longest.
inline constexpr std::chrono::milliseconds kHotkeyDatabaseRetryFirst{250};
inline constexpr std::chrono::milliseconds kHotkeyDatabaseRetryLongest{4000};

// Starts the start-up registration as a detached task and returns at once.
void init_hotkey(AppHandle app);
// Waits the start-up delay and for the database to open (for as long as it takes: a full disk
// at the first start, a file that is not a database moved away), and, once the main page listens to
// `hotkey` (at once when it already does, or when there is no main window), reads the settings and
// registers their binding; ends silently on any failure but the registration's own, which goes to
// standard error.
void hotkey_startup_task(const AppHandle& app);

// Replaces the registered hotkey with `binding`, reported in `mode`. A binding that does not
// parse leaves the registered hotkey as it is. Runs on worker threads only: it waits for the
// main thread.
Result<void> register_hotkey(const AppHandle& app, const std::string& binding,
                             const std::string& mode);
// A window's page, as numbered when a call of it arrived (AppBackend::page_number).
struct PageRef {
  std::string window;
  std::uint64_t page = 0;
};

// Releases the registered chord's grab (paused) or takes it again, so that the main page can
// record a chord equal to the current one. The chord stays remembered. The pause belongs to the
// calling page: a new registration ends it, and so does that page going away (reloaded, or its
// window closed). A chord that cannot be grabbed again fails with the service's text and is no
// longer in force.
Result<void> pause_hotkey(const AppHandle& app, bool paused, const PageRef& caller);
// Emits `hotkey` {kind, mode} for one press or release; while the main page loads again after
// it has listened, keeps it instead and hands it to the page once it listens. Runs on the
// shortcut service's thread.
void on_hotkey_event(const AppHandle& app, const std::string& mode, ShortcutState state);

nlohmann::ordered_json hotkey_config_to_json(const std::string& mode, const std::string& binding);

Result<nlohmann::ordered_json> get_binding(const Db& db);
// Stores the binding and mode first, then registers the binding.
Result<nlohmann::ordered_json> set_binding(const AppHandle& app, const Db& db,
                                           const std::string& binding, const std::string& mode);

}  // namespace talvora

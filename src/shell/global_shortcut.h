#pragma once
// The shell's contract (src/shell/*.h); the GTK 3 + WebKitGTK implementation is in src/shell/gtk/,
// its global-shortcut service on X11 key grabs (src/shell/gtk/global_shortcut_service.cpp).
// The shell's global-shortcut service: a chord registered with the desktop, reported on each press
// and each release. Registering and unregistering happen on the main thread; callers wait.
#include <functional>
#include <memory>

#include "core/hotkey_chord.h"
#include "core/result.h"

namespace talvora {

// What the service registers: a hotkey chord.
using Shortcut = HotkeyChord;

class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;
  virtual Result<void> register_shortcut(const Shortcut& shortcut,
                                         std::function<void(ShortcutState)> handler) = 0;
  virtual Result<void> unregister(const Shortcut& shortcut) = 0;
};

// Runs a function on the GTK main thread.
using MainThreadInvoker = std::function<void(std::function<void()>)>;

std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(
    MainThreadInvoker invoke_on_main);

}  // namespace talvora

#pragma once
// The shell's global-shortcut service: a chord registered with the desktop, reported on each press
// and each release. Registering and unregistering happen on the main thread; callers wait.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace talvora {

enum Modifier : unsigned {
  kModAlt = 1u << 0,
  kModControl = 1u << 1,
  kModShift = 1u << 2,
  kModSuper = 1u << 3,
};

struct Shortcut {
  unsigned modifiers = 0;
  std::string code;  // W3C UI Events `code` value, such as "Space" or "KeyA"
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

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

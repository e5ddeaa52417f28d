#pragma once
// Global hotkeys on X11: passive key grabs on the root window, on a Display connection and an
// event thread of their own. Each chord reports one press and one release per hold, whatever
// the lock keys (Caps Lock, Num Lock) and the keyboard's auto-repeat do.
#include <functional>
#include <memory>

#include "core/hotkey_chord.h"
#include "core/result.h"

namespace talvora::platform {

class X11HotkeyGrabber {
 public:
  using Handler = std::function<void(ShortcutState)>;

  // Connects to the display named by DISPLAY and starts the event thread.
  static Result<std::unique_ptr<X11HotkeyGrabber>> open();
  virtual ~X11HotkeyGrabber() = default;

  // Grabs the chord for this program. A chord that another client holds is refused with
  // "hotkey {} is already in use by another application". Handlers run on the event thread
  // and must not call back into the grabber.
  virtual Result<void> grab(const HotkeyChord& chord, Handler handler) = 0;
  virtual Result<void> ungrab(const HotkeyChord& chord) = 0;
};

}  // namespace talvora::platform

#pragma once
// Whether the keys still reach the window a typing started in. Runs on the typing thread, on the
// typing's own connection; owns nothing but its event selection on that window, which ends with
// the connection.
//
// The server moves the focus between two of the typer's requests, and nothing short of a grab
// keeps it from doing so just after the typer last looked. So the typer looks before every
// character's press (one round trip, after which every focus event the server made before it has
// come in) and stops there once the focus has left: the keys of at most one character, the one
// on its way as the focus moved, reach the other window. A focus event carries the number of the
// typer's last request the server had taken when it moved the focus, which tells whether that
// character's press came before it.
#include <X11/Xlib.h>

#include "platform/x_error_trap.h"

namespace talvora::platform::typing {

class FocusWatch {
 public:
  // Selects the focus events of `target` (the window found for the focus; with the focus at
  // PointerRoot, where the keys follow the pointer, its crossing events too) and looks whether
  // the focus is still within it.
  FocusWatch(Display* d, Window target, XErrorTrap& trap);
  FocusWatch(const FocusWatch&) = delete;
  FocusWatch& operator=(const FocusWatch&) = delete;

  // Takes the focus and crossing events among the events read on the typing's connection.
  void note_event(const XEvent& ev);
  // Before a character's press: false once the keys go, or may go, to another window.
  bool keys_reach_target();
  // The character's press is the next request.
  void press_follows() { press_serial_ = NextRequest(display_); }
  // Once the keys have left: whether the last press was taken by the server before they did.
  bool last_press_reached() const {
    return left_ && press_serial_ != 0 && left_at_ >= press_serial_;
  }

 private:
  void take_queued_events();
  bool focus_within_target(Window focus);
  bool within_target(Window w);
  void note_left(unsigned long serial);

  Display* display_;
  Window target_;
  bool follows_pointer_ = false;
  Window known_focus_ = 0;  // the focus as last seen within the target
  bool left_ = false;
  unsigned long left_at_ = 0;  // the request serial the server had taken as the keys left
  unsigned long press_serial_ = 0;
};

}  // namespace talvora::platform::typing

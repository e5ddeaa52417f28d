#pragma once
// The window that has the keyboard focus, and a log, kept on a connection of its own, of every
// FocusIn and FocusOut a window gets: selecting them changes nothing for the window's own client.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/x_handles.h"

namespace talvora::testing {

inline Window focused_window(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

class FocusLog {
 public:
  explicit FocusLog(Window w) : display_(XOpenDisplay(nullptr)), window_(w) {
    XSelectInput(display_.get(), w, FocusChangeMask);
    XSync(display_.get(), False);
  }
  std::vector<std::string> events() {
    XSync(display_.get(), False);
    while (XPending(display_.get()) > 0) {
      XEvent ev;
      XNextEvent(display_.get(), &ev);
      if (ev.type != FocusIn && ev.type != FocusOut) continue;
      static const char* const kModes[] = {"Normal", "Grab", "Ungrab", "WhileGrabbed"};
      log_.push_back(std::string(ev.type == FocusIn ? "FocusIn " : "FocusOut ") +
                     kModes[ev.xfocus.mode & 3]);
    }
    return log_;
  }
  Window window() const { return window_; }

 private:
  platform::DisplayPtr display_;
  Window window_;
  std::vector<std::string> log_;
};

}  // namespace talvora::testing

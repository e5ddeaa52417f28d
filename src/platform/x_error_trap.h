#pragma once
// Xlib reports request errors through one process-wide handler, and its default handler ends the
// process. While an XErrorTrap lives, the errors of its connection are recorded in it instead;
// errors of any other connection (GTK's) go on to the handler that was installed before. Traps of
// several connections may live at once, on any threads.
#include <X11/Xlib.h>

namespace talvora::platform {

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has processed every request sent so far; gives the first error
  // recorded since the last call (Success when none) and forgets it.
  int sync();

 private:
  Display* display_;
};

}  // namespace talvora::platform

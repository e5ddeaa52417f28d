/*
 * Records the first X error of each trapped connection in a process-wide map under a mutex. A trap
 * made while the map is empty installs the shared handler, and the one that empties it puts the
 * earlier handler back. Errors of connections not in the map go to that earlier handler.
 */
#include "platform/x_error_trap.h"

#include <map>
#include <mutex>

namespace talvora::platform {
namespace {

struct TrapRegistry {
  std::mutex mutex;
  std::map<Display*, int> first_error;  // the connections trapped now
  XErrorHandler previous = nullptr;
};

// Process-wide because Xlib's error handler is.
TrapRegistry& registry() {
  static TrapRegistry r;
  return r;
}

int handle_error(Display* display, XErrorEvent* event) {
  XErrorHandler chained = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto trapped = registry().first_error.find(display);
    if (trapped != registry().first_error.end()) {
      // Later errors are dropped: BadWindow (3) followed by BadMatch (8) leaves 3.
      if (trapped->second == Success) trapped->second = event->error_code;
      return 0;
    }
    chained = registry().previous;
  }
  return chained ? chained(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  std::lock_guard lock(registry().mutex);
  if (registry().first_error.empty()) registry().previous = XSetErrorHandler(&handle_error);
  registry().first_error[display] = Success;
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);  // errors of requests sent under the trap still belong to it
  std::lock_guard lock(registry().mutex);
  registry().first_error.erase(display_);
  if (registry().first_error.empty()) XSetErrorHandler(registry().previous);
}

int XErrorTrap::sync() {
  // Must come before the lock: XSync can run handle_error on this thread, which takes the same
  // non-recursive mutex.
  XSync(display_, False);
  std::lock_guard lock(registry().mutex);
  int& code = registry().first_error[display_];
  const int first = code;
  code = Success;
  return first;
}

}  // namespace talvora::platform

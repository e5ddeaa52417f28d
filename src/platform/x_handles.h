#pragma once
// Owners of what Xlib hands out: a connection of our own, and the lists Xlib allocates for us.
#include <X11/Xlib.h>

#include <memory>

namespace talvora::platform {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

}  // namespace talvora::platform

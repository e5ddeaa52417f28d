/*
 * Walks down from the root window, asking the server at each step which child holds the pointer,
 * until a window has none.
 */
#include "platform/typing/pointer_window.h"

namespace talvora::platform::typing {

std::optional<Window> window_under_pointer(Display* d) {
  const Window root_window = DefaultRootWindow(d);
  Window w = root_window;
  for (;;) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, w, &root, &child, &root_x, &root_y, &x, &y, &mask)) return std::nullopt;
    if (child == None) break;
    w = child;
  }
  // Still the root: the very first query found no child.
  if (w == root_window) return std::nullopt;
  return w;
}

}  // namespace talvora::platform::typing

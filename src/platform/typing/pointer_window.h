#pragma once
// Where the server delivers the keys while the focus follows the pointer.
#include <X11/Xlib.h>

#include <optional>

namespace talvora::platform::typing {

// The deepest window under the pointer; nothing over the root window alone or when the pointer
// is on another screen. One round trip per level of the window tree.
std::optional<Window> window_under_pointer(Display* d);

}  // namespace talvora::platform::typing

#pragma once
// Which process of this machine made a window, as the X server knows it: the process at the
// other end of the connection that created the window, which the server learns from the socket
// itself. Not what the window says of itself (_NET_WM_PID): a sandboxed program gives its own
// namespace's number there, and any client can write anything. Runs on the typing thread, on
// the typing's own connection; owns nothing.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>

namespace talvora::platform::typing {

// The id of the process behind the window's connection, or nothing when the server does not
// know one (a client over TCP, a server without the X-Resource extension 1.2).
std::optional<pid_t> window_process_id(Display* d, Window w);

}  // namespace talvora::platform::typing

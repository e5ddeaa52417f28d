#pragma once
// Whether the window typed into reads its keys through an X input method server (XIM), and how
// the typing paces its keys for one. Runs on the typing thread, on the typing's own connection;
// owns nothing.
#include <X11/Xlib.h>

#include <chrono>

#include "platform/typing/app_traits.h"

namespace talvora::platform::typing {

// A client that reads its keys through an XIM server (xterm and other Xlib programs started with
// XMODIFIERS=@im=ibus) hands every key to the server and translates it only when the server
// hands it back. IBus's server falls behind a burst of keys, and keys on borrowed codes that were
// bound anew meanwhile were lost ("ç ü ß" and every later borrowed character of a text, the ASCII
// around them arriving): such a window gets a key at most this often, which IBus keeps up with.
constexpr std::chrono::microseconds kInputMethodKeyGap{6000};

// Whether the window's process names, in its environment, an XIM server that runs on this
// display and has loaded no input method module of its own toolkit (GTK and Qt read keys through
// the module instead, which they translate before it sees them). When the process cannot be
// read (another machine) a running XIM server counts as in use.
bool reads_keys_through_xim(Display* d, const WindowProcess& process);

}  // namespace talvora::platform::typing

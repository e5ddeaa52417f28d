#pragma once
// The record, on a window that keeps its first map (st), of the borrowed codes as it saw them at
// its first typing. Runs on the typing thread, on the typing's own connection; owns nothing.
#include <X11/Xlib.h>

#include <optional>

#include "platform/typing/keyboard_map.h"
#include "platform/x_error_trap.h"

namespace talvora::platform::typing {

// The borrowed codes as the window saw them at its first typing, or nothing before that typing.
std::optional<BorrowedMap> seen_codes(Display* d, Window w);
void record_seen_codes(Display* d, Window w, const BorrowedMap& codes, XErrorTrap& trap);

}  // namespace talvora::platform::typing

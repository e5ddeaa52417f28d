#pragma once
// What the typer knows of how some applications read their keys, told apart by the WM_CLASS of
// the window typed into, and the record of the borrowed codes such a window has seen. Runs on the
// typing thread, on the typing's own connection; owns nothing.
#include <X11/Xlib.h>

#include <optional>

#include "platform/typing_keyboard_map.h"

namespace talvora::platform::typing {

struct AppTraits {
  // It translates every key code with the map as it was when it translated its first key and
  // never takes a mapping change in (st): a code written after that reads as it was then.
  bool keeps_first_map = false;
};

// Only applications known by name get a trait; every other window is typed into as usual.
AppTraits app_traits(Display* d, Window w);

// The borrowed codes as a window that keeps its first map saw them at its first typing, or
// nothing before that typing.
std::optional<BorrowedMap> seen_codes(Display* d, Window w);
void record_seen_codes(Display* d, Window w, const BorrowedMap& codes, XErrorTrap& trap);

}  // namespace talvora::platform::typing

#pragma once
// Typing a transcript into the application that has the keyboard focus.
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora {

// Types the text into the focused window, a press and a release per typeable character, one text
// at a time for the whole program. Fails with "XTest sent {} of {} events" when fewer characters
// could be delivered than it holds (no display, no focused window, the keyboard grabbed by another
// client, a character no key code can carry).
Result<void> inject_text(std::string_view text_utf8);

// The program is ending: a typing that waits (for the user's held chord, another client's grab,
// a target that reads late) stops waiting by `deadline` and reports what it sent; later typings
// wait no longer either. Any thread.
void end_typing_waits_by(std::chrono::steady_clock::time_point deadline);

// The characters of UTF-8 text; an invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

// What of a transcript is typed: printable text, tabs and line feeds. A transcript comes from
// outside (a service's reply, a model, a dictionary rule), and its other control characters (C0,
// DEL, C1) would be keys such as Escape, BackSpace or a Control chord in the focused application.
std::u32string typeable_text(std::u32string_view text);

}  // namespace talvora

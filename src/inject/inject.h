#pragma once
// Typing a transcript into the application that has the keyboard focus.
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora {

// Types the text into the focused window, a press and a release per character, one text at a
// time for the whole program. Fails with "XTest sent {} of {} events" when fewer characters could
// be delivered than the text holds (no display, no focused window, a character no key code can
// carry).
Result<void> inject_text(std::string_view text_utf8);

// The characters of UTF-8 text; an invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace talvora

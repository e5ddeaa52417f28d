#pragma once
// Typing a transcript into the application that has the keyboard focus.
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora {

// Sends a press and a release per character, in one uninterrupted sequence. Fails with
// "XTest sent {} of {} events" when the display server took fewer events than were given.
Result<void> inject_text(std::string_view text_utf8);

// The characters of UTF-8 text; an invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace talvora

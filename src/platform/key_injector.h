#pragma once
// Synthesized key presses into the window that has the keyboard focus.
#include <cstddef>
#include <string_view>

namespace talvora::platform {

struct TypingOutcome {
  std::size_t sent = 0;   // key events the display server accepted
  std::size_t total = 0;  // a press and a release per character
};

// Types the characters in order, whatever the keyboard layout holds: characters missing from it
// are mapped onto spare key codes for the duration of the typing.
TypingOutcome type_characters(std::u32string_view text);

}  // namespace talvora::platform

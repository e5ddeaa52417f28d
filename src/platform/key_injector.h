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
// are mapped onto spare key codes for the duration of the typing. Whatever the keyboard's state
// too: modifier keys still held, locks (Caps Lock, Num Lock) and the active layout are neutral
// while the characters are typed and put back afterwards.
TypingOutcome type_characters(std::u32string_view text);

}  // namespace talvora::platform

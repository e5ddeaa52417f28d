#pragma once
// A global hotkey's chord and the names of its parts: what the binding reader makes, the shell's
// shortcut service registers and the X11 grabber resolves to a key of the keyboard.
#include <string>

namespace talvora {

enum Modifier : unsigned {
  kModAlt = 1u << 0,
  kModControl = 1u << 1,
  kModShift = 1u << 2,
  kModSuper = 1u << 3,
};

// A set of modifiers (Modifier flags) plus exactly one key named by its W3C UI Events `code`
// value, such as "Space" or "KeyA".
struct HotkeyChord {
  unsigned modifiers = 0;
  std::string code;
  bool operator==(const HotkeyChord&) const = default;
};

// A registered chord is reported on each press and on each release.
enum class ShortcutState { Pressed, Released };

// "Control+Shift+KeyK": the chord as the hotkey facility's messages name it.
std::string describe_chord(const HotkeyChord& chord);

}  // namespace talvora

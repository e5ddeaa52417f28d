#pragma once
// The text form of a hotkey ("Alt+Space", "ctrl + shift + K") and its reader.
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/global_shortcut.h"

namespace talvora {

// A set of modifiers (Modifier flags) plus exactly one key named by its W3C `code` value.
using HotkeyChord = Shortcut;

// Fails with "unsupported key: {}" (the first refused token, trimmed and lower-cased) or
// "hotkey is missing a key". Pure; callable from any thread.
Result<HotkeyChord> parse_binding(std::string_view binding);

// "Control+Shift+KeyK": the chord as the hotkey facility's messages name it.
std::string describe_chord(const HotkeyChord& chord);

}  // namespace talvora

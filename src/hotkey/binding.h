#pragma once
// The text form of a hotkey ("Alt+Space", "ctrl + shift + K") and its reader.
#include <string>
#include <string_view>

#include "core/hotkey_chord.h"
#include "core/result.h"

namespace talvora {

// Fails with "unsupported key: {}" (the first refused token, trimmed and lower-cased) or
// "hotkey is missing a key". Pure; callable from any thread.
Result<HotkeyChord> parse_binding(std::string_view binding);

}  // namespace talvora

// The hotkey grammar on arbitrary text. A refusal carries one of its two messages; an accepted
// chord names one key and known modifiers, and written out again it reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hotkey/binding.h"

namespace {

constexpr unsigned kAllModifiers =
    talvora::kModAlt | talvora::kModControl | talvora::kModShift | talvora::kModSuper;

// The grammar's own word for a key code.
std::string word_for(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key")) return std::string(1, code[3] - 'A' + 'a');
  if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
  if (code.starts_with("F") && code.size() <= 3) return "f" + code.substr(1);
  if (code == "Escape") return "esc";
  if (code == "Backquote") return "grave";
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;  // slash, backslash, tab, space, enter
}

std::string written(const talvora::HotkeyChord& chord) {
  std::string text;
  if (chord.modifiers & talvora::kModControl) text += "Ctrl+";
  if (chord.modifiers & talvora::kModAlt) text += "Alt+";
  if (chord.modifiers & talvora::kModShift) text += "Shift+";
  if (chord.modifiers & talvora::kModSuper) text += "Super+";
  return text + word_for(chord.code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto chord = talvora::parse_binding(text);
  if (!chord) {
    const std::string& error = chord.error();
    if (error != "hotkey is missing a key" && !error.starts_with("unsupported key: ")) std::abort();
    return 0;
  }
  if (chord->code.empty() || (chord->modifiers & ~kAllModifiers) != 0) std::abort();
  auto again = talvora::parse_binding(written(*chord));
  if (!again || !(*again == *chord)) std::abort();
  return 0;
}

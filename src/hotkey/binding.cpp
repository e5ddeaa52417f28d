/*
 * Reads a hotkey's text into modifier flags and one key code. `parse_binding` cuts the text at
 * each plus sign, trims and lower-cases the piece, and looks it up first as a modifier and then as
 * a key. The lookups compare exactly, so they rely on that lower-casing and their tables hold
 * lower-case words. The first piece that neither lookup knows ends the parse with an error.
 */
#include "hotkey/binding.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "core/white_space.h"

namespace talvora {
namespace {

struct Word {
  std::string_view text;
  std::string_view meaning;
};

constexpr std::array<std::pair<std::string_view, unsigned>, 9> kModifierWords{{
    {"alt", kModAlt},
    {"option", kModAlt},
    {"ctrl", kModControl},
    {"control", kModControl},
    {"shift", kModShift},
    {"cmd", kModSuper},
    {"win", kModSuper},
    {"meta", kModSuper},
    {"super", kModSuper},
}};

// Several spellings may share one code, as "esc" and "escape" do. Plus has no entry because it is
// the separator.
constexpr std::array<Word, 13> kNamedKeys{{
    {"/", "Slash"},
    {"slash", "Slash"},
    {"\\", "Backslash"},
    {"backslash", "Backslash"},
    {"`", "Backquote"},
    {"grave", "Backquote"},
    {"backquote", "Backquote"},
    {"tab", "Tab"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
}};

// Changes only A to Z, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<unsigned> modifier_of(std::string_view word) {
  for (const auto& [text, flag] : kModifierWords) {
    if (text == word) return flag;
  }
  return std::nullopt;
}

// "f1" to "f12", written without leading zeros.
std::optional<std::string> function_key_of(std::string_view word) {
  // At most two digits get through, so `number` cannot overflow.
  if (word.size() < 2 || word.size() > 3 || word[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : word.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // The first-digit test refuses "f01", which would otherwise count as 1.
  if (word[1] == '0' || number < 1 || number > 12) return std::nullopt;
  return fmt::format("F{}", number);
}

// A lone "f" is a letter here and gives "KeyF"; "f5" falls through to the function keys.
std::optional<std::string> key_of(std::string_view word) {
  if (word.size() == 1) {
    const char c = word[0];
    if (c >= 'a' && c <= 'z') return fmt::format("Key{}", static_cast<char>(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return fmt::format("Digit{}", c);
  }
  for (const auto& key : kNamedKeys) {
    if (key.text == word) return std::string(key.meaning);
  }
  return function_key_of(word);
}

}  // namespace

// "ctrl + shift + K" yields the control and shift flags with "KeyK".
Result<HotkeyChord> parse_binding(std::string_view binding) {
  HotkeyChord chord;
  bool has_key = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = binding.find('+', start);
    const std::string_view token = binding.substr(
        start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // An empty piece, from an empty binding or a trailing plus, matches nothing and is refused
    // below.
    const std::string word = ascii_lower(trim_white_space(token));
    if (auto modifier = modifier_of(word)) {
      chord.modifiers |= *modifier;
    } else if (auto key = key_of(word)) {
      chord.code = std::move(*key);
      has_key = true;
    } else {
      return make_error(fmt::format("unsupported key: {}", word));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached with modifiers alone, such as "ctrl+shift".
  if (!has_key) return make_error("hotkey is missing a key");
  return chord;
}

}  // namespace talvora

/*
 * Spells a chord with its modifiers in the table's order, not that of their bits, and the key
 * last: kModSuper | kModAlt with "Space" gives "Alt+Super+Space".
 */
#include "core/hotkey_chord.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

namespace talvora {

std::string describe_chord(const HotkeyChord& chord) {
  std::string out;
  constexpr std::array<std::pair<unsigned, std::string_view>, 4> kNames{
      {{kModControl, "Control"}, {kModAlt, "Alt"}, {kModShift, "Shift"}, {kModSuper, "Super"}}};
  for (const auto& [flag, name] : kNames) {
    if (chord.modifiers & flag) out += fmt::format("{}+", name);
  }
  return out + chord.code;
}

}  // namespace talvora

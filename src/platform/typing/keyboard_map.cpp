#include "platform/typing/keyboard_map.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>

#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

// The dead keys' keysyms run from XK_dead_grave to here.
constexpr KeySym kLastDeadKey = 0xfe93;

// The character a keysym spells, or 0. Keypad keys depend on Num Lock and are not used.
char32_t character_of(KeySym sym) {
  if (sym >= XK_KP_Space && sym <= XK_KP_Equal) return 0;
  return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
}

// The character as the keyboard map knows it: a new line is the Return key.
char32_t map_character(char32_t c) {
  return c == U'\n' ? U'\r' : c;
}

bool all_empty(XkbDescPtr xkb, int kc) {
  const int n = XkbKeyNumSyms(xkb, kc);
  const KeySym* syms = XkbKeySymsPtr(xkb, kc);
  return std::all_of(syms, syms + n, [](KeySym s) { return s == NoSymbol; });
}

int core_keysyms_per_code(Display* d) {
  int min = 0, max = 0, per = 1;
  XDisplayKeycodes(d, &min, &max);
  XAllocated<KeySym> row(XGetKeyboardMapping(d, static_cast<KeyCode>(min), 1, &per));
  return row ? std::max(per, 1) : 1;
}

KeySym first_keysym(Display* d, KeyCode code) {
  int per = 0;
  XAllocated<KeySym> row(XGetKeyboardMapping(d, code, 1, &per));
  return row && per > 0 ? row.get()[0] : NoSymbol;
}

// The core map's columns for a key that carries `levels` (one or two): one group only (a key of
// one group gives the same in every layout group). Further columns would give the key groups of
// its own, and the server would then count more layout groups for the whole keyboard. An unused
// second level repeats the first, so that the server does not fill it with the first one's
// capital.
std::vector<KeySym> core_row(const std::vector<KeySym>& levels, int per) {
  std::vector<KeySym> row(static_cast<std::size_t>(per), NoSymbol);
  if (levels.empty()) return row;
  row[0] = levels[0];
  if (row.size() > 1) row[1] = levels.size() > 1 ? levels[1] : levels[0];
  return row;
}

}  // namespace

KeyboardSnapshot::KeyboardSnapshot(Display* d, const BorrowedMap& borrowed,
                                   const std::vector<KeyCode>& avoid_for_levels,
                                   bool shift_levels_only)
    : xkb_(XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd)) {
  if (!xkb_) return;
  XkbDescPtr xkb = xkb_.get();
  find_level_keys(avoid_for_levels, shift_levels_only);
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    const auto code = static_cast<KeyCode>(kc);
    if (borrowed.count(code) != 0) continue;
    const int groups = XkbKeyNumGroups(xkb, kc);
    groups_ = std::max(groups_, groups);
    if (XkbKeyNumSyms(xkb, kc) == 0 || all_empty(xkb, kc)) {
      spare_.push_back(code);
      continue;
    }
    for (int g = 0; g < groups; ++g) add_levels(code, g, shift_levels_only);
  }
  for (const auto& [code, entry] : borrowed) note_borrowed(code, entry.levels);
}

std::size_t KeyboardSnapshot::reachable_levels(int keysyms_per_code) const {
  const bool shift = (pressable_ & ShiftMask) != 0;
  return shift && keysyms_per_code >= 2 ? 2 : 1;
}

std::optional<KeyPlace> KeyboardSnapshot::place(char32_t c, int active_group) const {
  auto it = places_.find(map_character(c));
  if (it == places_.end()) {
    auto borrowed = borrowed_places_.find(c);
    if (borrowed == borrowed_places_.end()) return std::nullopt;
    KeyPlace place = borrowed->second;
    place.group = active_group;  // a key of one group gives the same in every group
    return place;
  }
  const auto& by_group = it->second;
  if (active_group < kMaxGroups && by_group[active_group]) return by_group[active_group];
  std::optional<KeyPlace> best;
  for (const auto& p : by_group) {
    if (p && (!best || std::popcount(p->mods) < std::popcount(best->mods))) best = p;
  }
  return best;
}

// A borrowed code has one group of at most two levels (see core_row), which the server gives a
// canonical type: the second level is Shift's.
void KeyboardSnapshot::note_borrowed(KeyCode code, const std::vector<KeySym>& levels) {
  std::erase_if(borrowed_places_, [code](const auto& entry) { return entry.second.code == code; });
  for (std::size_t level = 0; level < std::min<std::size_t>(levels.size(), 2); ++level) {
    if (level == 1 && (pressable_ & ShiftMask) == 0) break;
    const char32_t c = character_of(levels[level]);
    const unsigned mods = level == 0 ? 0u : static_cast<unsigned>(ShiftMask);
    if (c != 0) borrowed_places_.try_emplace(c, KeyPlace{code, 0, mods});
  }
}

// Shift and Level 3 are the only modifiers pressed for a level: the others turn keys into
// shortcuts. Keys the user holds are not used, so their state stays the user's.
void KeyboardSnapshot::find_level_keys(const std::vector<KeyCode>& avoid, bool shift_only) {
  XkbDescPtr xkb = xkb_.get();
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    const auto code = static_cast<KeyCode>(kc);
    if (XkbKeyNumSyms(xkb, kc) == 0) continue;
    if (std::find(avoid.begin(), avoid.end(), code) != avoid.end()) continue;
    const KeySym sym = XkbKeySymEntry(xkb, kc, 0, 0);
    const unsigned modmap = xkb->map->modmap[kc];
    unsigned mask = 0;
    if ((sym == XK_Shift_L || sym == XK_Shift_R) && (modmap & ShiftMask) != 0) mask = ShiftMask;
    if (sym == XK_ISO_Level3_Shift && modmap != 0 && !shift_only) mask = modmap;
    if (mask == 0 || (pressable_ & mask) != 0) continue;
    pressable_ |= mask;
    level_keys_.push_back({code, mask});
  }
}

void KeyboardSnapshot::add_levels(KeyCode code, int group, bool skip_dead_keys) {
  XkbDescPtr xkb = xkb_.get();
  if (group >= kMaxGroups || group >= XkbKeyNumGroups(xkb, code)) return;
  XkbKeyTypePtr type = XkbKeyKeyType(xkb, code, group);
  if (skip_dead_keys && gives_dead_key(code, group, type)) return;
  for (int level = 0; level < type->num_levels; ++level) {
    const char32_t c = character_of(XkbKeySymEntry(xkb, code, level, group));
    if (c == 0) continue;
    auto mods = level_modifiers(type, level);
    if (!mods) continue;
    auto& slot = places_[c][group];
    if (!slot || std::popcount(*mods) < std::popcount(slot->mods)) {
      slot = KeyPlace{code, group, *mods};
    }
  }
}

// Whether a level of the key that the pressable modifiers reach is a dead key.
bool KeyboardSnapshot::gives_dead_key(KeyCode code, int group, XkbKeyTypePtr type) const {
  for (int level = 0; level < type->num_levels; ++level) {
    const KeySym sym = XkbKeySymEntry(xkb_.get(), code, level, group);
    if (sym >= XK_dead_grave && sym <= kLastDeadKey && level_modifiers(type, level)) return true;
  }
  return false;
}

// The fewest pressable modifiers that select `level` of the key type, with no lock active.
std::optional<unsigned> KeyboardSnapshot::level_modifiers(XkbKeyTypePtr type, int level) const {
  if (level == 0) return 0u;
  std::optional<unsigned> best;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& entry = type->map[i];
    if (!entry.active || entry.level != level) continue;
    const unsigned mods = entry.mods.mask;
    if ((mods & ~pressable_) != 0) continue;
    if (!best || std::popcount(mods) < std::popcount(*best)) best = mods;
  }
  return best;
}

KeySym keysym_for_borrowing(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    default:
      break;
  }
  const bool latin1 = (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);
  return latin1 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000u | c);
}

int BorrowedCodes::read_keysyms_per_code(Display* d) {
  per_ = core_keysyms_per_code(d);
  return per_;
}

void BorrowedCodes::forget_rewritten(Display* d) {
  for (auto it = codes_.begin(); it != codes_.end();) {
    const bool ours = first_keysym(d, it->first) == it->second.levels.front();
    it = ours ? std::next(it) : codes_.erase(it);
  }
}

KeyCode BorrowedCodes::borrow(Display* d, char32_t c, std::size_t levels,
                              const std::vector<KeyCode>& spare, std::uint64_t read_up_to,
                              const std::function<bool()>& wait_until_read, XErrorTrap& trap,
                              bool free_level_waits) {
  const KeySym sym = keysym_for_borrowing(c);
  // A free level of a code in use changes none of the levels a target may still read.
  for (auto& [code, entry] : codes_) {
    if (entry.levels.size() >= levels) continue;
    if (free_level_waits && entry.last_used > read_up_to && !wait_until_read()) return 0;
    std::vector<KeySym> more = entry.levels;
    more.push_back(sym);
    if (!write(d, code, more, trap)) return 0;
    entry.levels = std::move(more);
    return code;
  }
  KeyCode code = 0;
  for (KeyCode s : spare) {
    if (codes_.count(s) == 0) {
      code = s;
      break;
    }
  }
  if (code == 0) {
    code = least_recently_used();
    if (code == 0) return 0;
    if (codes_.at(code).last_used > read_up_to && !wait_until_read()) return 0;
  }
  const std::vector<KeySym> fresh{sym};
  if (!write(d, code, fresh, trap)) return 0;
  codes_[code].levels = fresh;
  record(d, true);  // the code's first level is what a later run recognises it by
  return code;
}

bool BorrowedCodes::has_room(std::size_t levels, const std::vector<KeyCode>& spare) const {
  const bool free_level = std::any_of(codes_.begin(), codes_.end(), [levels](const auto& entry) {
    return entry.second.levels.size() < levels;
  });
  return free_level || std::any_of(spare.begin(), spare.end(),
                                   [this](KeyCode code) { return codes_.count(code) == 0; });
}

void BorrowedCodes::used(KeyCode code, std::uint64_t events) {
  auto it = codes_.find(code);
  if (it != codes_.end()) it->second.last_used = events;
}

void BorrowedCodes::give_back_all(Display* d, XErrorTrap& trap) {
  give_back_unseen(d, trap, {});
}

void BorrowedCodes::give_back_unseen(Display* d, XErrorTrap& trap,
                                     const std::vector<BorrowedMap>& seen) {
  read_keysyms_per_code(d);
  const auto still_read = [&seen](KeyCode code, const Borrowed& now) {
    return std::any_of(seen.begin(), seen.end(), [&](const BorrowedMap& window) {
      const auto then = window.find(code);
      return then != window.end() && then->second.levels.front() == now.levels.front();
    });
  };
  for (auto it = codes_.begin(); it != codes_.end();) {
    if (still_read(it->first, it->second)) {
      ++it;
      continue;
    }
    write(d, it->first, {}, trap);
    it = codes_.erase(it);
  }
  if (codes_.empty()) {
    erase_record();
  } else {
    record(d, false);
  }
}

void BorrowedCodes::record(Display* d, bool typing) {
  RunRecord run{typing, {}};
  for (const auto& [code, entry] : codes_) run.codes.push_back({code, entry.levels.front()});
  record_.write(d, run);
}

void BorrowedCodes::erase_record() {
  record_.erase();
}

void BorrowedCodes::take_back_what_dead_runs_left(Display* d) {
  XErrorTrap trap(d);
  const int per = core_keysyms_per_code(d);
  const std::vector<KeySym> none(static_cast<std::size_t>(per), NoSymbol);
  record_.take_back_dead_runs(d, [&](const RunRecord& run) {
    if (run.typing) release_keys_held_by_xtest(d);
    for (const RecordedCode& recorded : run.codes) {
      // A code that holds something else now was taken over since: it is not ours to clear.
      if (first_keysym(d, recorded.code) != recorded.first_level) continue;
      XChangeKeyboardMapping(d, recorded.code, per, const_cast<KeySym*>(none.data()), 1);
    }
  });
  trap.sync();
}

bool BorrowedCodes::write(Display* d, KeyCode code, const std::vector<KeySym>& levels,
                          XErrorTrap& trap) {
  std::vector<KeySym> row = core_row(levels, per_ > 0 ? per_ : read_keysyms_per_code(d));
  trap.sync();  // an error so far belongs to an earlier request
  XChangeKeyboardMapping(d, code, static_cast<int>(row.size()), row.data(), 1);
  return trap.sync() == Success;
}

KeyCode BorrowedCodes::least_recently_used() const {
  KeyCode code = 0;
  std::uint64_t oldest = UINT64_MAX;
  for (const auto& [kc, entry] : codes_) {
    if (entry.last_used < oldest) {
      oldest = entry.last_used;
      code = kc;
    }
  }
  return code;
}

}  // namespace talvora::platform::typing

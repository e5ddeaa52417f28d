#pragma once
// The keyboard map as the typer uses it, and the key codes it borrows. Runs on the typing thread.
// `KeyboardSnapshot` is one typing's view of the server's map; `BorrowedCodes` is owned by the
// typer for its whole life, under its turn: the spare key codes it wrote characters on, and a
// record of them (see BorrowRecord), so that the next run takes back what a run that died left.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/typing/borrow_record.h"
#include "platform/typing/user_keyboard.h"
#include "platform/x_error_trap.h"
#include "platform/x_handles.h"

namespace talvora::platform::typing {

struct KeyPlace {
  KeyCode code = 0;
  int group = 0;
  unsigned mods = 0;  // the level's modifiers, to be pressed with the key
};

struct Borrowed {
  std::vector<KeySym> levels;   // the characters written on its levels, level 1 first
  std::uint64_t last_used = 0;  // the typer's event count after its last press
};
using BorrowedMap = std::map<KeyCode, Borrowed>;

// The server's keyboard map at the start of a typing: where each character lives (on its own
// keys and on the borrowed ones), which keys give the level modifiers, and which key codes are
// spare.
class KeyboardSnapshot {
 public:
  // With `shift_levels_only`, no Level 3 key is pressed and no key is used that gives a dead
  // key on its plain or Shift level: the characters it would type are borrowed instead.
  KeyboardSnapshot(Display* d, const BorrowedMap& borrowed,
                   const std::vector<KeyCode>& avoid_for_levels, bool shift_levels_only = false);

  bool valid() const { return xkb_ && (groups_ > 0 || !spare_.empty()); }
  int groups() const { return std::max(groups_, 1); }
  const std::vector<KeyCode>& spare() const { return spare_; }
  const std::vector<LevelKey>& level_keys() const { return level_keys_; }
  // How many levels of a borrowed code this typing can reach: 1, or 2 with Shift.
  std::size_t reachable_levels(int keysyms_per_code) const;

  // Where `c` is typed, preferring the group that is active already.
  std::optional<KeyPlace> place(char32_t c, int active_group) const;
  // Notes what a borrowed code carries once it was written.
  void note_borrowed(KeyCode code, const std::vector<KeySym>& levels);

 private:
  static constexpr int kMaxGroups = XkbNumKbdGroups;

  void find_level_keys(const std::vector<KeyCode>& avoid, bool shift_only);
  void add_levels(KeyCode code, int group, bool skip_dead_keys);
  std::optional<unsigned> level_modifiers(XkbKeyTypePtr type, int level) const;
  bool gives_dead_key(KeyCode code, int group, XkbKeyTypePtr type) const;

  KeyboardDescription xkb_;
  int groups_ = 0;
  unsigned pressable_ = 0;
  std::vector<LevelKey> level_keys_;
  std::vector<KeyCode> spare_;
  std::unordered_map<char32_t, std::array<std::optional<KeyPlace>, kMaxGroups>> places_;
  std::unordered_map<char32_t, KeyPlace> borrowed_places_;
};

// The keysym that spells `c` on a borrowed key code.
KeySym keysym_for_borrowing(char32_t c);

class BorrowedCodes {
 public:
  const BorrowedMap& codes() const { return codes_; }
  bool empty() const { return codes_.empty(); }
  // Read at the start of each typing: loading another layout changes it.
  int read_keysyms_per_code(Display* d);

  // Drops the codes that no longer hold our first level (the map was loaded anew).
  void forget_rewritten(Display* d);

  // Writes `c` on one of the first `levels` levels of a borrowed code: a free level of a code
  // already borrowed, else a spare code, else the least recently used code, once
  // `wait_until_read` has told that no target may still read it. With `free_level_waits` a free
  // level is written only once the target has read the code's other level too. Gives the code,
  // or 0 when none can carry it or the wait failed (nothing is written then: a target may still
  // read the code as it is).
  KeyCode borrow(Display* d, char32_t c, std::size_t levels, const std::vector<KeyCode>& spare,
                 std::uint64_t read_up_to, const std::function<bool()>& wait_until_read,
                 XErrorTrap& trap, bool free_level_waits = false);
  // Whether `borrow` can write a character without binding a code anew.
  bool has_room(std::size_t levels, const std::vector<KeyCode>& spare) const;
  void used(KeyCode code, std::uint64_t events);
  // Writes every code back to no symbol.
  void give_back_all(Display* d, XErrorTrap& trap);
  // Writes every code back to no symbol but those that a window which keeps its first map still
  // reads as they are (`seen`: what each such window saw, see AppTraits::keeps_first_map).
  void give_back_unseen(Display* d, XErrorTrap& trap, const std::vector<BorrowedMap>& seen);

  // The record: the codes and whether a typing is under way (its keys may be down). A run that
  // dies leaves it behind.
  void record(Display* d, bool typing);
  void erase_record();
  // Takes back what runs that died left on this display: the codes that still hold their
  // characters and, when one died typing, the keys the XTest device still holds.
  void take_back_what_dead_runs_left(Display* d);

 private:
  bool write(Display* d, KeyCode code, const std::vector<KeySym>& levels, XErrorTrap& trap);
  KeyCode least_recently_used() const;

  BorrowedMap codes_;
  BorrowRecord record_;
  int per_ = 0;  // keysyms per key code in the core map
};

}  // namespace talvora::platform::typing

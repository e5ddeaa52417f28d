// Typing through XTest. A client translates a key code when it reads the event, with the mapping
// and the modifier state of that moment, so the typer never changes a key code that a target may
// still read (see key_injector.h for the rules it keeps).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/key_injector.h"
#include "platform/x_error_trap.h"
#include "platform/x_handles.h"

namespace talvora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Characters typed between two looks at the lock and layout state, so that a change the user
// makes meanwhile is noticed and undone for the rest of the text.
constexpr std::size_t kStateCheckEvery = 32;
// How long a window that answers the ping may take to read its events before a key code it may
// still read is changed anyway (a hung application).
constexpr std::chrono::seconds kAnsweringWindowLimit{15};
// At the program's end nobody waits long for a target before the borrowed codes go back.
constexpr std::chrono::seconds kGiveBackLimit{2};

struct XkbDescFreer {
  void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};
struct ModifierMapFreer {
  void operator()(XModifierKeymap* m) const { XFreeModifiermap(m); }
};

// The character a keysym spells, or 0. Keypad keys depend on Num Lock and are not used.
char32_t character_of(KeySym sym) {
  if (sym >= XK_KP_Space && sym <= XK_KP_Equal) return 0;
  return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
}

// The character as the keyboard map knows it: a new line is the Return key.
char32_t map_character(char32_t c) {
  return c == U'\n' ? U'\r' : c;
}

KeySym keysym_for_borrowing(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    default:
      break;
  }
  const bool latin1 = (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);
  return latin1 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000u | c);
}

struct KeyPlace {
  KeyCode code = 0;
  int group = 0;
  unsigned mods = 0;  // the level's modifiers, to be pressed with the key
};

struct LevelKey {
  KeyCode code = 0;
  unsigned mask = 0;
};

// The server's keyboard map at the start of a typing: where each character lives, which keys
// give the level modifiers, and which key codes are spare. Key codes in `skip` (our borrowed
// ones) count as neither.
class KeyboardSnapshot {
 public:
  KeyboardSnapshot(Display* d, const std::set<KeyCode>& skip,
                   const std::vector<KeyCode>& avoid_for_levels) {
    std::unique_ptr<XkbDescRec, XkbDescFreer> xkb(
        XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!xkb) return;
    find_level_keys(xkb.get(), avoid_for_levels);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      const auto code = static_cast<KeyCode>(kc);
      if (skip.count(code) != 0) continue;
      const int groups = XkbKeyNumGroups(xkb.get(), kc);
      groups_ = std::max(groups_, groups);
      if (XkbKeyNumSyms(xkb.get(), kc) == 0 || all_empty(xkb.get(), kc)) {
        spare_.push_back(code);
        continue;
      }
      for (int g = 0; g < groups; ++g) add_levels(xkb.get(), code, g);
    }
  }

  bool valid() const { return groups_ > 0 || !spare_.empty(); }
  int groups() const { return std::max(groups_, 1); }
  const std::vector<KeyCode>& spare() const { return spare_; }
  const std::vector<LevelKey>& level_keys() const { return level_keys_; }

  // Where `c` is typed, preferring the group that is active already.
  std::optional<KeyPlace> place(char32_t c, int active_group) const {
    auto it = places_.find(map_character(c));
    if (it == places_.end()) return std::nullopt;
    const auto& by_group = it->second;
    if (active_group < kMaxGroups && by_group[active_group]) return by_group[active_group];
    std::optional<KeyPlace> best;
    for (const auto& p : by_group) {
      if (p && (!best || std::popcount(p->mods) < std::popcount(best->mods))) best = p;
    }
    return best;
  }

 private:
  static constexpr int kMaxGroups = XkbNumKbdGroups;

  static bool all_empty(XkbDescPtr xkb, int kc) {
    const int n = XkbKeyNumSyms(xkb, kc);
    const KeySym* syms = XkbKeySymsPtr(xkb, kc);
    return std::all_of(syms, syms + n, [](KeySym s) { return s == NoSymbol; });
  }

  // Shift and Level 3 are the only modifiers pressed for a level: the others turn keys into
  // shortcuts. Keys the user holds are not used, so their state stays the user's.
  void find_level_keys(XkbDescPtr xkb, const std::vector<KeyCode>& avoid) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      const auto code = static_cast<KeyCode>(kc);
      if (XkbKeyNumSyms(xkb, kc) == 0) continue;
      if (std::find(avoid.begin(), avoid.end(), code) != avoid.end()) continue;
      const KeySym sym = XkbKeySymEntry(xkb, kc, 0, 0);
      const unsigned modmap = xkb->map->modmap[kc];
      unsigned mask = 0;
      if ((sym == XK_Shift_L || sym == XK_Shift_R) && (modmap & ShiftMask) != 0) mask = ShiftMask;
      if (sym == XK_ISO_Level3_Shift && modmap != 0) mask = modmap;
      if (mask == 0 || (pressable_ & mask) != 0) continue;
      pressable_ |= mask;
      level_keys_.push_back({code, mask});
    }
  }

  void add_levels(XkbDescPtr xkb, KeyCode code, int group) {
    if (group >= kMaxGroups) return;
    XkbKeyTypePtr type = XkbKeyKeyType(xkb, code, group);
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

  // The fewest pressable modifiers that select `level` of the key type, with no lock active.
  std::optional<unsigned> level_modifiers(XkbKeyTypePtr type, int level) const {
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

  int groups_ = 0;
  unsigned pressable_ = 0;
  std::vector<LevelKey> level_keys_;
  std::vector<KeyCode> spare_;
  std::unordered_map<char32_t, std::array<std::optional<KeyPlace>, kMaxGroups>> places_;
};

bool key_is_down(const char (&keys)[32], KeyCode kc) {
  return (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

bool is_lock_key(Display* d, KeyCode kc) {
  const KeySym sym = XkbKeycodeToKeysym(d, kc, 0, 0);
  return sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock;
}

// The modifier keys, not the locks.
std::vector<KeyCode> modifier_keys(Display* d) {
  std::vector<KeyCode> keys;
  std::unique_ptr<XModifierKeymap, ModifierMapFreer> modifiers(XGetModifierMapping(d));
  if (!modifiers) return keys;
  for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
    const KeyCode kc = modifiers->modifiermap[i];
    if (kc == 0 || is_lock_key(d, kc)) continue;
    if (std::find(keys.begin(), keys.end(), kc) == keys.end()) keys.push_back(kc);
  }
  return keys;
}

// The modifier keys (not the locks) that are down now.
std::vector<KeyCode> held_modifier_keys(Display* d) {
  char down[32];
  XQueryKeymap(d, down);
  std::vector<KeyCode> held = modifier_keys(d);
  held.erase(
      std::remove_if(held.begin(), held.end(), [&](KeyCode kc) { return !key_is_down(down, kc); }),
      held.end());
  return held;
}

// The keyboard made neutral for one typing: the modifier keys the user holds are let go, locks
// and latches are cleared, and the layout group is the typer's to choose. Every look at the
// state notes what the user changed meanwhile (a lock toggled, another layout chosen) and undoes
// it for the typing; at the end the state saved at the start is put back with the user's changes
// applied to it, and a let-go modifier key is pressed again only if the user still holds it.
class NeutralKeyboard {
 public:
  NeutralKeyboard(Display* d, int groups) : display_(d), groups_(groups) {
    int event, error;
    xi2_ = XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) != 0;
    if (xi2_) {
      int major = 2, minor = 0;
      xi2_ = XIQueryVersion(d, &major, &minor) == Success;
    }
    if (xi2_) select_raw_key_events(true);
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    saved_ = state;
    group_ = state.locked_group;
    if (state.locked_mods != 0) XkbLockModifiers(d, XkbUseCoreKbd, state.locked_mods, 0);
    if (state.latched_mods != 0) XkbLatchModifiers(d, XkbUseCoreKbd, state.latched_mods, 0);
    modifier_keys_ = modifier_keys(d);
    held_ = held_modifier_keys(d);
    for (KeyCode kc : held_) send(kc, false);
    user_holds_.assign(held_.size(), true);
  }

  ~NeutralKeyboard() {
    release_level_modifiers();
    look();
    const unsigned locked = saved_.locked_mods ^ user_locks_;
    if (locked != 0) XkbLockModifiers(display_, XkbUseCoreKbd, locked, locked);
    const int group = ((saved_.locked_group + user_group_shift_) % groups_ + groups_) % groups_;
    if (group != group_) XkbLockGroup(display_, XkbUseCoreKbd, group);
    if (saved_.latched_mods != 0) {
      XkbLatchModifiers(display_, XkbUseCoreKbd, saved_.latched_mods, saved_.latched_mods);
    }
    press_again_what_the_user_holds();
    if (xi2_) select_raw_key_events(false);
    XSync(display_, False);
  }
  NeutralKeyboard(const NeutralKeyboard&) = delete;
  NeutralKeyboard& operator=(const NeutralKeyboard&) = delete;

  int group() const { return group_; }

  // Takes the raw key events among the events read on the typer's connection.
  void note_event(XEvent& ev) {
    XGenericEventCookie* cookie = &ev.xcookie;
    if (!xi2_ || cookie->type != GenericEvent || cookie->extension != xi_opcode_) return;
    if (!XGetEventData(display_, cookie)) return;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      note_key_event(static_cast<KeyCode>(raw->detail), cookie->evtype == XI_RawKeyPress);
    }
    XFreeEventData(display_, cookie);
  }
  const std::vector<KeyCode>& held() const { return held_; }

  void use_group(int group) {
    if (group == group_) return;
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    group_ = group;
  }

  // Presses and releases the level modifier keys so that exactly `mods` of them are down.
  void use_level_modifiers(unsigned mods, const std::vector<LevelKey>& keys) {
    for (const LevelKey& key : keys) {
      const bool want = (mods & key.mask) == key.mask && key.mask != 0;
      const bool down = std::find(pressed_.begin(), pressed_.end(), key.code) != pressed_.end();
      if (want == down) continue;
      send(key.code, want);
      if (want) {
        pressed_.push_back(key.code);
      } else {
        pressed_.erase(std::find(pressed_.begin(), pressed_.end(), key.code));
      }
    }
  }

  bool send(KeyCode kc, bool press) {
    if (xi2_) ++own_events_[{kc, press}];
    return XTestFakeKeyEvent(display_, kc, press ? True : False, CurrentTime) != 0;
  }

  // Notes and undoes the lock and layout changes made since the last look.
  void look() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    if (state.locked_mods != 0) {
      user_locks_ ^= state.locked_mods;
      XkbLockModifiers(display_, XkbUseCoreKbd, state.locked_mods, 0);
    }
    if (state.locked_group != group_) {
      user_group_shift_ += state.locked_group - group_;
      XkbLockGroup(display_, XkbUseCoreKbd, group_);
    }
    if (xi2_) note_user_key_events();
  }

 private:
  void release_level_modifiers() {
    for (KeyCode kc : pressed_) send(kc, false);
    pressed_.clear();
  }

  void select_raw_key_events(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
  }

  // Raw key events report every press and release, also a release of a key the typer already
  // let go (which the server drops otherwise); the typer's own are counted out.
  void note_user_key_events() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      note_event(ev);
    }
  }

  // A modifier key the user presses during the typing is let go at once as well, so the rest of
  // the text is typed as it should be; it counts as held from then on.
  void note_key_event(KeyCode kc, bool press) {
    auto own = own_events_.find({kc, press});
    if (own != own_events_.end() && own->second > 0) {
      --own->second;
      return;
    }
    auto held = std::find(held_.begin(), held_.end(), kc);
    if (press && held == held_.end() &&
        std::find(modifier_keys_.begin(), modifier_keys_.end(), kc) != modifier_keys_.end()) {
      held_.push_back(kc);
      user_holds_.push_back(true);
      held = held_.end() - 1;
    }
    if (held == held_.end()) return;
    user_holds_[static_cast<std::size_t>(held - held_.begin())] = press;
    if (press) send(kc, false);
  }

  // Without raw key events the typer cannot know that the user still holds a key, and a key
  // pressed that nobody holds is worse than one the user presses again.
  void press_again_what_the_user_holds() {
    if (!xi2_ || held_.empty()) return;
    char keys[32];
    XQueryKeymap(display_, keys);
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (user_holds_[i] && !key_is_down(keys, held_[i])) send(held_[i], true);
    }
  }

  Display* display_;
  int groups_;
  bool xi2_ = false;
  int xi_opcode_ = 0;
  XkbStateRec saved_{};
  int group_ = 0;
  unsigned user_locks_ = 0;
  int user_group_shift_ = 0;
  std::vector<KeyCode> modifier_keys_;
  std::vector<KeyCode> held_;
  std::vector<bool> user_holds_;
  std::vector<KeyCode> pressed_;
  std::map<std::pair<KeyCode, bool>, int> own_events_;
};

struct Borrowed {
  KeySym sym = NoSymbol;
  std::uint64_t last_used = 0;  // the typer's event count after its last press
};

// A window typed into whose reading has not been confirmed yet.
struct Target {
  Window window = 0;
  bool operator==(const Target&) const = default;
};

}  // namespace

struct KeyTyper::State {
  std::chrono::milliseconds unanswered_wait;
  std::mutex turn;
  std::mutex bystanders_mutex;
  std::vector<TypingBystander*> bystanders;
  // Under `turn`:
  std::map<KeyCode, Borrowed> borrowed;
  std::uint64_t events = 0;      // character key events sent, over all texts
  std::uint64_t read_up_to = 0;  // every target has read the events up to here
  std::vector<Target> unconfirmed;
  std::uint32_t ping_serial = 0;
};

namespace {

// One typing on its own connection.
class Typing {
 public:
  Typing(KeyTyper::State& state, Display* d)
      : state_(state),
        display_(d),
        protocols_(XInternAtom(d, "WM_PROTOCOLS", False)),
        ping_(XInternAtom(d, "_NET_WM_PING", False)),
        typed_marker_(XInternAtom(d, "_TALVORA_TYPED_INTO", False)) {
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* row = XGetKeyboardMapping(d, static_cast<KeyCode>(min), 1, &per_);
    if (row != nullptr) XFree(row);
  }

  // The window that has the focus, as a window manager knows it (the one with WM_PROTOCOLS),
  // or nothing when the keys would reach no window.
  std::optional<Window> focused_target() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None) return std::nullopt;
    if (focus == PointerRoot) return DefaultRootWindow(display_);
    for (Window w = focus; w != 0;) {
      Atom* atoms = nullptr;
      int count = 0;
      if (XGetWMProtocols(display_, w, &atoms, &count) != 0) {
        XFree(atoms);
        return w;
      }
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) break;
      if (children != nullptr) XFree(children);
      if (parent == root) break;
      w = parent;
    }
    return focus;
  }

  // Drops the borrowed codes that no longer hold our keysym (the map was loaded anew).
  void forget_rewritten_codes() {
    for (auto it = state_.borrowed.begin(); it != state_.borrowed.end();) {
      int per = 0;
      KeySym* row = XGetKeyboardMapping(display_, it->first, 1, &per);
      const bool ours = row != nullptr && per > 0 && row[0] == it->second.sym;
      if (row != nullptr) XFree(row);
      it = ours ? std::next(it) : state_.borrowed.erase(it);
    }
  }

  std::set<KeyCode> borrowed_codes() const {
    std::set<KeyCode> codes;
    for (const auto& entry : state_.borrowed) codes.insert(entry.first);
    return codes;
  }

  // A key code that gives `c` at every level, borrowed from the spare ones; 0 when none can be.
  KeyCode borrow(char32_t c, const KeyboardSnapshot& map, XErrorTrap& trap) {
    const KeySym sym = keysym_for_borrowing(c);
    for (const auto& [code, entry] : state_.borrowed) {
      if (entry.sym == sym) return code;
    }
    KeyCode code = 0;
    for (KeyCode spare : map.spare()) {
      if (state_.borrowed.count(spare) == 0) {
        code = spare;
        break;
      }
    }
    if (code == 0) code = least_recently_used();
    if (code == 0) return 0;
    if (state_.borrowed.count(code) != 0 && state_.borrowed[code].last_used > state_.read_up_to) {
      wait_until_read(kAnsweringWindowLimit, trap);
    }
    if (!write_code(code, sym, trap)) return 0;
    state_.borrowed[code] = Borrowed{sym, state_.events};
    return code;
  }

  bool write_code(KeyCode code, KeySym sym, XErrorTrap& trap) {
    // Every level carries the symbol, so no modifier state changes it.
    std::vector<KeySym> row(static_cast<std::size_t>(std::max(per_, 1)), sym);
    trap.sync();  // an error so far belongs to an earlier request
    XChangeKeyboardMapping(display_, code, static_cast<int>(row.size()), row.data(), 1);
    return trap.sync() == Success;
  }

  void give_back_all(XErrorTrap& trap) {
    if (state_.borrowed.empty()) return;
    if (state_.read_up_to < state_.events) wait_until_read(kGiveBackLimit, trap);
    for (const auto& [code, entry] : state_.borrowed) write_code(code, NoSymbol, trap);
    state_.borrowed.clear();
  }

  // Every later wait includes the window of this typing, which keeps reading what it is sent.
  void note_target(Window w) {
    current_ = Target{w};
    const Target t{w};
    if (std::find(state_.unconfirmed.begin(), state_.unconfirmed.end(), t) ==
        state_.unconfirmed.end()) {
      state_.unconfirmed.push_back(t);
    }
  }

  // Xlib loads its keyboard description, and only then asks to hear of mapping changes, when it
  // translates its first key: a window that has never been typed into would translate borrowed
  // codes with the mapping from before they were written. A first key (a Shift tap, which types
  // nothing) and a wait for the window to read it come before a new window's first borrowed code.
  // The window is marked with a property of ours: window ids are reused, so a list of ids would
  // take a new window for one typed into before.
  void introduce_to_target(const std::vector<LevelKey>& level_keys, NeutralKeyboard& keyboard,
                           XErrorTrap& trap) {
    if (!current_ || current_->window == DefaultRootWindow(display_)) return;
    if (typed_into(current_->window)) return;
    keyboard.use_level_modifiers(0, level_keys);
    for (const LevelKey& key : level_keys) {
      if (key.mask != ShiftMask) continue;
      keyboard.send(key.code, true);
      keyboard.send(key.code, false);
      break;
    }
    wait_until_read(kAnsweringWindowLimit, trap);
    const unsigned char yes = 1;
    XChangeProperty(display_, current_->window, typed_marker_, XA_CARDINAL, 8, PropModeReplace,
                    &yes, 1);
    trap.sync();  // the window may be gone
  }

  // Counts a typed character's two events and marks its key code as used now.
  void typed(KeyCode code) {
    state_.events += 2;
    auto it = state_.borrowed.find(code);
    if (it != state_.borrowed.end()) it->second.last_used = state_.events;
  }

  // Every window typed into since the last confirmation has read what it was sent: a window that
  // takes part in the ping protocol answers once it has read every event queued before the ping;
  // the others are given `unanswered_wait`.
  void wait_until_read(std::chrono::seconds answering_limit, XErrorTrap& trap) {
    const Window root = DefaultRootWindow(display_);
    XSelectInput(display_, root, SubstructureNotifyMask);
    std::map<Window, long> awaited;  // window -> ping serial
    bool unanswered = false;
    for (const Target& t : state_.unconfirmed) {
      // A window that was never sent a borrowed code has nothing to read late; one without our
      // mark is also a new window under a reused id.
      const bool current = current_ && *current_ == t;
      if (!current && (t.window == root || !typed_into(t.window))) continue;
      if (t.window == root || !answers_ping(t.window)) {
        unanswered = true;
        continue;
      }
      const long serial = ++state_.ping_serial;
      trap.sync();  // an error so far belongs to an earlier request
      send_ping(t.window, serial);
      if (trap.sync() == Success) awaited[t.window] = serial;  // else the window is gone
    }
    const auto start = Clock::now();
    collect_answers(awaited, start + answering_limit);
    if (unanswered) {
      const auto waited = Clock::now() - start;
      if (waited < state_.unanswered_wait)
        std::this_thread::sleep_for(state_.unanswered_wait - waited);
    }
    XSelectInput(display_, root, NoEventMask);
    trap.sync();
    state_.read_up_to = state_.events;
    state_.unconfirmed.clear();
    if (current_) state_.unconfirmed.push_back(*current_);
  }

  Display* display() const { return display_; }
  // Who else takes the events read while waiting for the target (the keyboard's raw key events).
  void pass_other_events_to(std::function<void(XEvent&)> listener) {
    other_events_ = std::move(listener);
  }
  std::uint64_t confirmed() const { return state_.read_up_to; }

 private:
  KeyCode least_recently_used() const {
    KeyCode code = 0;
    std::uint64_t oldest = UINT64_MAX;
    for (const auto& [kc, entry] : state_.borrowed) {
      if (entry.last_used < oldest) {
        oldest = entry.last_used;
        code = kc;
      }
    }
    return code;
  }

  bool typed_into(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, w, typed_marker_, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != 0;
  }

  bool answers_ping(Window w) {
    Atom* atoms = nullptr;
    int count = 0;
    if (XGetWMProtocols(display_, w, &atoms, &count) == 0) return false;
    const bool found = std::find(atoms, atoms + count, ping_) != atoms + count;
    XFree(atoms);
    return found;
  }

  void send_ping(Window w, long serial) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = protocols_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(ping_);
    ev.xclient.data.l[1] = serial;
    ev.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(display_, w, False, NoEventMask, &ev);
  }

  void collect_answers(std::map<Window, long>& awaited, Clock::time_point deadline) {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!awaited.empty()) {
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (other_events_) other_events_(ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != protocols_) continue;
        if (static_cast<Atom>(ev.xclient.data.l[0]) != ping_) continue;
        auto it = awaited.find(static_cast<Window>(ev.xclient.data.l[2]));
        if (it != awaited.end() && it->second == ev.xclient.data.l[1]) awaited.erase(it);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (awaited.empty() || left.count() <= 0) return;
      poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
  }

  KeyTyper::State& state_;
  Display* display_;
  Atom protocols_;
  Atom ping_;
  Atom typed_marker_;
  int per_ = 1;
  std::function<void(XEvent&)> other_events_;
  std::optional<Target> current_;
};

DisplayPtr open_display_with_xtest() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return display;
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    display.reset();
  }
  return display;
}

std::size_t type_text(Typing& typing, std::u32string_view text, XErrorTrap& trap) {
  Display* d = typing.display();
  std::size_t sent = 0;
  const std::set<KeyCode> borrowed = typing.borrowed_codes();
  const std::vector<KeyCode> held = held_modifier_keys(d);
  KeyboardSnapshot map(d, borrowed, held);
  if (!map.valid()) return 0;
  NeutralKeyboard keyboard(d, map.groups());
  typing.pass_other_events_to([&keyboard](XEvent& ev) { keyboard.note_event(ev); });
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % kStateCheckEvery == 0) keyboard.look();
    KeyPlace place;
    if (auto found = map.place(text[i], keyboard.group())) {
      place = *found;
    } else {
      const std::uint64_t confirmed = typing.confirmed();
      typing.introduce_to_target(map.level_keys(), keyboard, trap);
      place.code = typing.borrow(text[i], map, trap);
      if (place.code == 0) break;  // no key code can carry it
      // The user may have changed the keyboard while the typer waited for the target.
      if (typing.confirmed() != confirmed) keyboard.look();
      place.group = keyboard.group();
    }
    keyboard.use_group(place.group);
    keyboard.use_level_modifiers(place.mods, map.level_keys());
    const bool pressed = keyboard.send(place.code, true);
    const bool released = keyboard.send(place.code, false);
    if (!pressed || !released) break;
    sent += 2;
    typing.typed(place.code);
  }
  typing.pass_other_events_to(nullptr);
  return sent;
}

}  // namespace

KeyTyper::KeyTyper(std::chrono::milliseconds unanswered_wait) : state_(std::make_unique<State>()) {
  state_->unanswered_wait = unanswered_wait;
}

KeyTyper::~KeyTyper() {
  std::lock_guard turn(state_->turn);
  if (state_->borrowed.empty()) return;
  DisplayPtr display = open_display_with_xtest();
  if (!display) return;
  XErrorTrap trap(display.get());
  Typing typing(*state_, display.get());
  typing.forget_rewritten_codes();
  typing.give_back_all(trap);
}

TypingOutcome KeyTyper::type(std::u32string_view text) {
  std::lock_guard turn(state_->turn);
  std::lock_guard bystanders(state_->bystanders_mutex);
  TypingOutcome outcome{0, text.size() * 2};
  if (text.empty()) return outcome;
  DisplayPtr display = open_display_with_xtest();
  if (!display) return outcome;
  XErrorTrap trap(display.get());
  Typing typing(*state_, display.get());
  const auto target = typing.focused_target();
  if (!target) return outcome;  // the keys would reach no window
  typing.forget_rewritten_codes();
  typing.note_target(*target);
  for (TypingBystander* b : state_->bystanders) b->typing_starts();
  outcome.sent = type_text(typing, text, trap);
  XSync(display.get(), False);
  for (TypingBystander* b : state_->bystanders) b->typing_ended();
  return outcome;
}

void KeyTyper::add_bystander(TypingBystander* bystander) {
  std::lock_guard lock(state_->bystanders_mutex);
  state_->bystanders.push_back(bystander);
}

void KeyTyper::remove_bystander(TypingBystander* bystander) {
  std::lock_guard lock(state_->bystanders_mutex);
  auto& list = state_->bystanders;
  list.erase(std::remove(list.begin(), list.end(), bystander), list.end());
}

KeyTyper& program_typer() {
  // Process-wide: typing takes one turn for the whole program, and the codes it borrowed are
  // given back when the program ends.
  static KeyTyper typer;
  return typer;
}

}  // namespace talvora::platform

// Typing through XTest. The keyboard map lacks most characters, so every distinct missing keysym
// of a stretch of text is mapped onto a spare key code in one batch, the presses are sent, and the
// key codes are given back afterwards. The presses go through the keyboard's current state, so
// that state is made neutral for the typing and put back afterwards.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/key_injector.h"

namespace talvora::platform {
namespace {

// Clients learn of a new mapping from MappingNotify and then fetch it; giving the key codes back
// sooner than this lost characters in xterm.
constexpr std::chrono::milliseconds kSettleAfterMapping{5};
constexpr std::chrono::milliseconds kSettleBeforeRestore{100};

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(KeySym* p) const { XFree(p); }
};

KeySym keysym_for(char32_t c) {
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

// The keyboard map as the server holds it, with the spare (empty) key codes.
class KeyboardMap {
 public:
  explicit KeyboardMap(Display* d) : display_(d) {
    XDisplayKeycodes(d, &min_, &max_);
    std::unique_ptr<KeySym, XFreer> raw(
        XGetKeyboardMapping(d, static_cast<KeyCode>(min_), max_ - min_ + 1, &per_));
    if (!raw || per_ <= 0) return;
    original_.assign(raw.get(), raw.get() + static_cast<std::size_t>(per_) * (max_ - min_ + 1));
    for (int kc = min_; kc <= max_; ++kc) {
      const KeySym* row = &original_[static_cast<std::size_t>(kc - min_) * per_];
      bool empty = true;
      for (int i = 0; i < per_; ++i) empty = empty && row[i] == NoSymbol;
      if (empty) {
        spare_.push_back(static_cast<KeyCode>(kc));
      } else if (row[0] != NoSymbol && unshifted_.count(row[0]) == 0) {
        unshifted_[row[0]] = static_cast<KeyCode>(kc);
      }
    }
  }

  // The key code that gives `sym` without a modifier, or 0.
  KeyCode unshifted(KeySym sym) const {
    auto it = unshifted_.find(sym);
    return it == unshifted_.end() ? 0 : it->second;
  }
  const std::vector<KeyCode>& spare() const { return spare_; }

  // Puts each keysym on every level of its key code, so no modifier state changes the character.
  void assign(const std::unordered_map<KeySym, KeyCode>& batch) {
    auto table = original_;
    for (const auto& [sym, kc] : batch) {
      for (int i = 0; i < per_; ++i) table[static_cast<std::size_t>(kc - min_) * per_ + i] = sym;
    }
    write(table, batch);
  }
  void restore(const std::unordered_map<KeySym, KeyCode>& batch) { write(original_, batch); }

 private:
  void write(const std::vector<KeySym>& table, const std::unordered_map<KeySym, KeyCode>& batch) {
    int lo = max_, hi = min_;
    for (const auto& entry : batch) {
      lo = std::min<int>(lo, entry.second);
      hi = std::max<int>(hi, entry.second);
    }
    if (lo > hi) return;
    // One request for the whole range: one MappingNotify for clients to act on.
    XChangeKeyboardMapping(display_, lo, per_,
                           const_cast<KeySym*>(&table[static_cast<std::size_t>(lo - min_) * per_]),
                           hi - lo + 1);
  }

  Display* display_;
  int min_ = 0, max_ = -1, per_ = 0;
  std::vector<KeySym> original_;
  std::vector<KeyCode> spare_;
  std::unordered_map<KeySym, KeyCode> unshifted_;
};

bool key_is_down(const char (&keys)[32], KeyCode kc) {
  return (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

// The keysyms are looked up at the first level of the first group, and any modifier changes what a
// press means to the application: Caps Lock or Shift change letters and digits, Control or Alt make
// the presses shortcuts, a second layout's group gives other letters. For the typing, the modifier
// keys still held (a user letting go of a chord's key before its modifiers) are released, locked
// and latched modifiers are cleared and the first group is locked; afterwards each is put back as
// it was. The lock keys themselves are left alone while held: releasing one would toggle its lock.
class NeutralKeyboardState {
 public:
  explicit NeutralKeyboardState(Display* d) : display_(d) {
    release_held_modifier_keys();
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    xkb_ = XkbQueryExtension(d, &opcode, &event, &error, &major, &minor);
    if (!xkb_) return;
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    locked_ = state.locked_mods;
    latched_ = state.latched_mods;
    group_ = state.locked_group;
    if (locked_ != 0) XkbLockModifiers(d, XkbUseCoreKbd, locked_, 0);
    if (latched_ != 0) XkbLatchModifiers(d, XkbUseCoreKbd, latched_, 0);
    if (group_ != 0) XkbLockGroup(d, XkbUseCoreKbd, 0);
  }
  ~NeutralKeyboardState() {
    if (xkb_) {
      if (group_ != 0) XkbLockGroup(display_, XkbUseCoreKbd, group_);
      if (latched_ != 0) XkbLatchModifiers(display_, XkbUseCoreKbd, latched_, latched_);
      if (locked_ != 0) XkbLockModifiers(display_, XkbUseCoreKbd, locked_, locked_);
    }
    for (KeyCode kc : released_) XTestFakeKeyEvent(display_, kc, True, CurrentTime);
    XSync(display_, False);
  }
  NeutralKeyboardState(const NeutralKeyboardState&) = delete;
  NeutralKeyboardState& operator=(const NeutralKeyboardState&) = delete;

 private:
  void release_held_modifier_keys() {
    char keys[32];
    XQueryKeymap(display_, keys);
    std::unique_ptr<XModifierKeymap, ModifierMapFreer> modifiers(XGetModifierMapping(display_));
    if (!modifiers) return;
    const int count = 8 * modifiers->max_keypermod;
    for (int i = 0; i < count; ++i) {
      const KeyCode kc = modifiers->modifiermap[i];
      if (kc == 0 || !key_is_down(keys, kc) || is_lock_key(kc)) continue;
      if (std::find(released_.begin(), released_.end(), kc) != released_.end()) continue;
      XTestFakeKeyEvent(display_, kc, False, CurrentTime);
      released_.push_back(kc);
    }
  }
  bool is_lock_key(KeyCode kc) const {
    const KeySym sym = XkbKeycodeToKeysym(display_, kc, 0, 0);
    return sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock;
  }
  struct ModifierMapFreer {
    void operator()(XModifierKeymap* m) const { XFreeModifiermap(m); }
  };

  Display* display_;
  std::vector<KeyCode> released_;
  bool xkb_ = false;
  unsigned locked_ = 0, latched_ = 0;
  int group_ = 0;
};

// The longest stretch from `begin` whose missing keysyms fit on the spare key codes.
struct Stretch {
  std::vector<KeyCode> codes;
  std::unordered_map<KeySym, KeyCode> mapped;
};

Stretch plan_stretch(const KeyboardMap& map, std::u32string_view text) {
  Stretch s;
  for (char32_t c : text) {
    const KeySym sym = keysym_for(c);
    KeyCode kc = map.unshifted(sym);
    if (kc == 0) {
      auto it = s.mapped.find(sym);
      if (it != s.mapped.end()) {
        kc = it->second;
      } else if (s.mapped.size() < map.spare().size()) {
        kc = map.spare()[s.mapped.size()];
        s.mapped.emplace(sym, kc);
      } else {
        break;
      }
    }
    s.codes.push_back(kc);
  }
  return s;
}

std::size_t send_presses(Display* d, const std::vector<KeyCode>& codes) {
  std::size_t sent = 0;
  for (KeyCode kc : codes) {
    sent += XTestFakeKeyEvent(d, kc, True, CurrentTime) ? 1 : 0;
    sent += XTestFakeKeyEvent(d, kc, False, CurrentTime) ? 1 : 0;
  }
  return sent;
}

}  // namespace

TypingOutcome type_characters(std::u32string_view text) {
  TypingOutcome outcome{0, text.size() * 2};
  if (text.empty()) return outcome;
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return outcome;
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return outcome;
  }
  KeyboardMap map(display.get());
  const NeutralKeyboardState neutral(display.get());
  while (!text.empty()) {
    Stretch stretch = plan_stretch(map, text);
    if (stretch.codes.empty()) break;  // a character that no key code can carry
    if (!stretch.mapped.empty()) {
      map.assign(stretch.mapped);
      XSync(display.get(), False);
      std::this_thread::sleep_for(kSettleAfterMapping);
    }
    outcome.sent += send_presses(display.get(), stretch.codes);
    XSync(display.get(), False);
    if (!stretch.mapped.empty()) {
      std::this_thread::sleep_for(kSettleBeforeRestore);
      map.restore(stretch.mapped);
      XSync(display.get(), False);
    }
    text.remove_prefix(stretch.codes.size());
  }
  return outcome;
}

}  // namespace talvora::platform

#include "platform/typing_user_keyboard.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

bool is_lock_key(Display* d, KeyCode kc) {
  const KeySym sym = XkbKeycodeToKeysym(d, kc, 0, 0);
  return sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock;
}

// The modifier keys, not the locks.
std::vector<KeyCode> modifier_keys(Display* d) {
  std::vector<KeyCode> keys;
  ModifierMap modifiers(XGetModifierMapping(d));
  if (!modifiers) return keys;
  for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
    const KeyCode kc = modifiers->modifiermap[i];
    if (kc == 0 || is_lock_key(d, kc)) continue;
    if (std::find(keys.begin(), keys.end(), kc) == keys.end()) keys.push_back(kc);
  }
  return keys;
}

}  // namespace

bool key_is_down(const char (&keys)[32], KeyCode kc) {
  return (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

std::vector<KeyCode> held_modifier_keys(Display* d) {
  char down[32];
  XQueryKeymap(d, down);
  std::vector<KeyCode> held = modifier_keys(d);
  held.erase(
      std::remove_if(held.begin(), held.end(), [&](KeyCode kc) { return !key_is_down(down, kc); }),
      held.end());
  return held;
}

void release_keys_held_by_xtest(Display* d) {
  char down[32];
  XQueryKeymap(d, down);
  for (int kc = 8; kc < 256; ++kc) {
    if (key_is_down(down, static_cast<KeyCode>(kc))) {
      XTestFakeKeyEvent(d, static_cast<unsigned>(kc), False, CurrentTime);
    }
  }
  XSync(d, False);
}

NeutralKeyboard::NeutralKeyboard(Display* d, int groups) : display_(d), groups_(groups) {
  int event, error;
  xi2_ = XQueryExtension(d, "XInputExtension", &xi_opcode_, &event, &error) != 0;
  if (xi2_) {
    // 2.2: raw events come also while another client grabs the keyboard, so a release the
    // user makes during a grab is not missed.
    int major = 2, minor = 2;
    xi2_ = XIQueryVersion(d, &major, &minor) == Success && (major > 2 || minor >= 2);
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

NeutralKeyboard::~NeutralKeyboard() {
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

void NeutralKeyboard::note_event(XEvent& ev) {
  XGenericEventCookie* cookie = &ev.xcookie;
  if (!xi2_ || cookie->type != GenericEvent || cookie->extension != xi_opcode_) return;
  if (!XGetEventData(display_, cookie)) return;
  if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    note_key_event(static_cast<KeyCode>(raw->detail), cookie->evtype == XI_RawKeyPress);
  }
  XFreeEventData(display_, cookie);
}

void NeutralKeyboard::use_group(int group) {
  if (group == group_) return;
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  group_ = group;
}

void NeutralKeyboard::use_level_modifiers(unsigned mods, const std::vector<LevelKey>& keys) {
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

bool NeutralKeyboard::send(KeyCode kc, bool press) {
  if (xi2_) ++own_events_[{kc, press}];
  return XTestFakeKeyEvent(display_, kc, press ? True : False, CurrentTime) != 0;
}

void NeutralKeyboard::look() {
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

bool NeutralKeyboard::user_pressed_a_key() {
  return std::exchange(user_pressed_, false);
}

void NeutralKeyboard::release_level_modifiers() {
  for (KeyCode kc : pressed_) send(kc, false);
  pressed_.clear();
}

void NeutralKeyboard::select_raw_key_events(bool on) {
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
void NeutralKeyboard::note_user_key_events() {
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    note_event(ev);
  }
}

// A modifier key the user presses during the typing is let go at once as well, so the rest of
// the text is typed as it should be; it counts as held from then on.
void NeutralKeyboard::note_key_event(KeyCode kc, bool press) {
  auto own = own_events_.find({kc, press});
  if (own != own_events_.end() && own->second > 0) {
    --own->second;
    return;
  }
  if (press) user_pressed_ = true;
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
void NeutralKeyboard::press_again_what_the_user_holds() {
  if (!xi2_ || held_.empty()) return;
  char keys[32];
  XQueryKeymap(display_, keys);
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (user_holds_[i] && !key_is_down(keys, held_[i])) send(held_[i], true);
  }
}

}  // namespace talvora::platform::typing

#include "platform/typing/user_keyboard.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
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

KeyboardDevices::KeyboardDevices(Display* d) : display_(d) {
  int opcode, event, error;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return;
  // The same version as the raw key events ask for: a connection keeps the first it announces.
  int major = 2, minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success) return;
  int pointer = 0;
  if (!XIGetClientPointer(d, None, &pointer)) return;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
  if (info == nullptr) return;
  // The keyboard paired with this client's pointer takes the XTest keys.
  int master = 0;
  for (int i = 0; i < count; ++i) {
    if (info[i].deviceid == pointer) master = info[i].attachment;
  }
  for (int i = 0; i < count; ++i) {
    if (info[i].use != XISlaveKeyboard || info[i].attachment != master) continue;
    XDevice* opened = XOpenDevice(d, static_cast<XID>(info[i].deviceid));
    if (opened == nullptr) continue;
    devices_.push_back({info[i].deviceid, opened});
    // The server names a master's XTest device after it ("Virtual core XTEST keyboard").
    const char* suffix = " XTEST keyboard";
    const std::size_t name = std::strlen(info[i].name), tail = std::strlen(suffix);
    if (name >= tail && std::strcmp(info[i].name + name - tail, suffix) == 0) {
      xtest_ = info[i].deviceid;
    }
  }
  XIFreeDeviceInfo(info);
  if (xtest_ == 0) {
    for (const Device& device : devices_) XCloseDevice(d, device.opened);
    devices_.clear();
  }
}

KeyboardDevices::~KeyboardDevices() {
  for (const Device& device : devices_) XCloseDevice(display_, device.opened);
}

std::vector<bool> KeyboardDevices::keys_down(const Device& device) const {
  std::vector<bool> down(256, false);
  XDeviceState* state = XQueryDeviceState(display_, device.opened);
  if (state == nullptr) return down;
  XInputClass* input = state->data;
  for (int i = 0; i < state->num_classes; ++i) {
    if (input->c_class == KeyClass) {
      const auto* keys = reinterpret_cast<XKeyState*>(input);
      for (int kc = 0; kc < 256 && kc / 8 < 32; ++kc) {
        down[static_cast<std::size_t>(kc)] = (keys->keys[kc / 8] & (1 << (kc % 8))) != 0;
      }
    }
    input = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(input) + input->length);
  }
  XFreeDeviceState(state);
  return down;
}

std::vector<HeldKey> KeyboardDevices::held(const std::vector<KeyCode>& codes) const {
  std::vector<HeldKey> found;
  if (devices_.empty()) {
    char down[32];
    XQueryKeymap(display_, down);
    for (KeyCode kc : codes) {
      if (key_is_down(down, kc)) found.push_back({0, kc});
    }
    return found;
  }
  for (const Device& device : devices_) {
    const std::vector<bool> down = keys_down(device);
    for (KeyCode kc : codes) {
      if (down[kc]) found.push_back({device.id, kc});
    }
  }
  return found;
}

bool KeyboardDevices::is_down(const HeldKey& key) const {
  const std::vector<HeldKey> down = held({key.code});
  return std::find(down.begin(), down.end(), key) != down.end();
}

bool KeyboardDevices::send(const HeldKey& key, bool press) {
  const Bool down = press ? True : False;
  if (key.device == xtest_) {
    return XTestFakeKeyEvent(display_, key.code, down, CurrentTime) != 0;
  }
  for (const Device& device : devices_) {
    if (device.id == key.device) {
      return XTestFakeDeviceKeyEvent(display_, device.opened, key.code, down, nullptr, 0,
                                     CurrentTime) != 0;
    }
  }
  return false;
}

void release_keys_held_by_xtest(Display* d) {
  KeyboardDevices devices(d);
  std::vector<KeyCode> every;
  for (int kc = 8; kc < 256; ++kc) every.push_back(static_cast<KeyCode>(kc));
  const std::vector<HeldKey> held = devices.held(every);
  for (const HeldKey& key : held) {
    if (key.device == devices.xtest()) devices.send(key, false);
  }
  // That release let go of the key in the core state too, also where a keyboard holds it: the
  // keyboard's own hold of a modifier is given back to it. A character key is not: pressed
  // again it would type into the focused window.
  const std::vector<KeyCode> modifiers = modifier_keys(d);
  for (const HeldKey& key : held) {
    if (key.device == devices.xtest()) continue;
    if (std::find(modifiers.begin(), modifiers.end(), key.code) == modifiers.end()) continue;
    const bool xtest_held =
        std::find(held.begin(), held.end(), HeldKey{devices.xtest(), key.code}) != held.end();
    if (!xtest_held) continue;
    devices.send(key, false);
    devices.send(key, true);
  }
  XSync(d, False);
}

NeutralKeyboard::NeutralKeyboard(Display* d, int groups)
    : display_(d), groups_(groups), devices_(d) {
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
  held_ = devices_.held(modifier_keys_);
  for (const HeldKey& key : held_) send_on(key, false);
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
    // Without known devices every key counts as the XTest device's (the typer's own way).
    const int device = devices_.xtest() == 0 ? 0 : raw->sourceid;
    note_key_event(device, static_cast<KeyCode>(raw->detail), cookie->evtype == XI_RawKeyPress);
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
  return send_on({devices_.xtest(), kc}, press);
}

bool NeutralKeyboard::send_on(const HeldKey& key, bool press) {
  if (xi2_) ++own_events_[{key.device, key.code, press}];
  return devices_.send(key, press);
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
    if (other_events_) other_events_(ev);
  }
}

// A modifier key the user presses during the typing is let go at once as well, so the rest of
// the text is typed as it should be; it counts as held from then on.
void NeutralKeyboard::note_key_event(int device, KeyCode kc, bool press) {
  const HeldKey key{device, kc};
  auto again = std::find(pressed_again_.begin(), pressed_again_.end(), key);
  auto own = own_events_.find({device, kc, press});
  if (own != own_events_.end() && own->second > 0) {
    --own->second;
    if (press && again != pressed_again_.end()) pressed_again_.erase(again);  // it took effect
    return;
  }
  if (ended_) {
    // The user let go of it before the press put it down again: nobody holds it now.
    if (!press && again != pressed_again_.end()) released_before_press_.push_back(key);
    return;
  }
  if (press) user_pressed_ = true;
  auto held = std::find(held_.begin(), held_.end(), key);
  if (press && held == held_.end() &&
      std::find(modifier_keys_.begin(), modifier_keys_.end(), kc) != modifier_keys_.end()) {
    held_.push_back(key);
    user_holds_.push_back(true);
    held = held_.end() - 1;
  }
  if (held == held_.end()) return;
  user_holds_[static_cast<std::size_t>(held - held_.begin())] = press;
  if (press) send_on(key, false);
}

// Without raw key events the typer cannot know that the user still holds a key, and a key
// pressed that nobody holds is worse than one the user presses again.
void NeutralKeyboard::press_again_what_the_user_holds() {
  if (!xi2_ || held_.empty()) return;
  ended_ = true;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!user_holds_[i] || devices_.is_down(held_[i])) continue;
    send_on(held_[i], true);
    pressed_again_.push_back(held_[i]);
  }
  if (pressed_again_.empty()) return;
  // A release the user made since the last look comes before that press among the raw events.
  note_user_key_events();
  for (const HeldKey& key : released_before_press_) send_on(key, false);
}

}  // namespace talvora::platform::typing

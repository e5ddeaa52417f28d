#pragma once
// The user's keyboard state around one typing. Runs on the typing thread, on the typing's own
// connection; owns nothing past the typing but what it puts back: the modifier keys it let go
// (pressed again only if the user still holds them), the locks, latches and layout group.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace talvora::platform::typing {

// A key that gives a level its modifier (Shift, Level 3) when pressed with a character.
struct LevelKey {
  KeyCode code = 0;
  unsigned mask = 0;
};

bool key_is_down(const char (&keys)[32], KeyCode kc);

// The modifier keys (not the locks) that are down now.
std::vector<KeyCode> held_modifier_keys(Display* d);

// A key down on one keyboard device: a physical keyboard or the XTest device.
struct HeldKey {
  int device = 0;
  KeyCode code = 0;
  bool operator==(const HeldKey&) const = default;
};

// The keyboards attached to the core keyboard, each with its own keys down. The core state is
// what any of them pressed last: a release sent through the XTest device clears a key from it
// while the keyboard that holds it keeps it down, and a key then pressed again through XTest stays
// down on the XTest device once the user lets go of the real one. So a key is let go, and pressed
// again, on the device that holds it. Owns the devices it opened.
class KeyboardDevices {
 public:
  explicit KeyboardDevices(Display* d);
  ~KeyboardDevices();
  KeyboardDevices(const KeyboardDevices&) = delete;
  KeyboardDevices& operator=(const KeyboardDevices&) = delete;

  // The XTest device's id (what the typer's own keys come from), 0 when the server does not
  // name its devices.
  int xtest() const { return xtest_; }
  // The keys among `codes` that are down, on each device (on the XTest device alone when the
  // devices are not known).
  std::vector<HeldKey> held(const std::vector<KeyCode>& codes) const;
  bool is_down(const HeldKey& key) const;
  bool send(const HeldKey& key, bool press);

 private:
  struct Device {
    int id = 0;
    XDevice* opened = nullptr;
  };
  std::vector<bool> keys_down(const Device& device) const;

  Display* display_;
  int xtest_ = 0;
  std::vector<Device> devices_;
};

// Lets go of every key the XTest device holds, on that device alone: the modifier keys the user
// holds on a keyboard stay down (in the core state as well); a character key the user holds
// there is let go too rather than pressed again into the focused window.
void release_keys_held_by_xtest(Display* d);

// The keyboard made neutral for one typing: the modifier keys the user holds are let go, locks
// and latches are cleared, and the layout group is the typer's to choose. Every look at the
// state notes what the user changed meanwhile (a lock toggled, another layout chosen) and undoes
// it for the typing; at the end the state saved at the start is put back with the user's changes
// applied to it, and a let-go modifier key is pressed again, on the keyboard it was let go on,
// only if the user still holds it.
// Raw key events (XInput 2.2, which reports them also while a client grabs the keyboard) tell
// the user's presses and releases from the typer's own.
class NeutralKeyboard {
 public:
  NeutralKeyboard(Display* d, int groups);
  ~NeutralKeyboard();
  NeutralKeyboard(const NeutralKeyboard&) = delete;
  NeutralKeyboard& operator=(const NeutralKeyboard&) = delete;

  int group() const { return group_; }
  void use_group(int group);
  // Presses and releases the level modifier keys so that exactly `mods` of them are down.
  void use_level_modifiers(unsigned mods, const std::vector<LevelKey>& keys);
  bool send(KeyCode kc, bool press);

  // Takes the raw key events among the events read on the typer's connection.
  void note_event(XEvent& ev);
  // Who else takes the events read on each look.
  void pass_other_events_to(std::function<void(XEvent&)> listener) {
    other_events_ = std::move(listener);
  }
  // Notes and undoes the lock and layout changes made since the last look.
  void look();
  // Whether the user pressed a key since the last call: a press may start a keyboard grab.
  bool user_pressed_a_key();

 private:
  void release_level_modifiers();
  void select_raw_key_events(bool on);
  void note_user_key_events();
  void note_key_event(int device, KeyCode kc, bool press);
  bool send_on(const HeldKey& key, bool press);
  void press_again_what_the_user_holds();

  Display* display_;
  int groups_;
  bool xi2_ = false;
  int xi_opcode_ = 0;
  XkbStateRec saved_{};
  int group_ = 0;
  unsigned user_locks_ = 0;
  int user_group_shift_ = 0;
  bool user_pressed_ = false;
  KeyboardDevices devices_;
  std::vector<KeyCode> modifier_keys_;
  std::vector<HeldKey> held_;
  std::vector<bool> user_holds_;
  std::vector<KeyCode> pressed_;
  // At the end: the keys pressed again whose press has not come back among the raw events yet,
  // and those the user let go of before it did.
  bool ended_ = false;
  std::vector<HeldKey> pressed_again_;
  std::vector<HeldKey> released_before_press_;
  // The typer's own key events not yet seen among the raw events: device, key code, press.
  std::map<std::tuple<int, KeyCode, bool>, int> own_events_;
  std::function<void(XEvent&)> other_events_;
};

}  // namespace talvora::platform::typing

#pragma once
// The user's keyboard state around one typing. Runs on the typing thread, on the typing's own
// connection; owns nothing past the typing but what it puts back: the modifier keys it let go
// (pressed again only if the user still holds them), the locks, latches and layout group.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <map>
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

// Lets go of every key the XTest device holds: a release of a key that only a physical keyboard
// holds is dropped by the server, so the keys the user really holds stay down.
void release_keys_held_by_xtest(Display* d);

// The keyboard made neutral for one typing: the modifier keys the user holds are let go, locks
// and latches are cleared, and the layout group is the typer's to choose. Every look at the
// state notes what the user changed meanwhile (a lock toggled, another layout chosen) and undoes
// it for the typing; at the end the state saved at the start is put back with the user's changes
// applied to it, and a let-go modifier key is pressed again only if the user still holds it.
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
  // Notes and undoes the lock and layout changes made since the last look.
  void look();
  // Whether the user pressed a key since the last call: a press may start a keyboard grab.
  bool user_pressed_a_key();

 private:
  void release_level_modifiers();
  void select_raw_key_events(bool on);
  void note_user_key_events();
  void note_key_event(KeyCode kc, bool press);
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
  std::vector<KeyCode> modifier_keys_;
  std::vector<KeyCode> held_;
  std::vector<bool> user_holds_;
  std::vector<KeyCode> pressed_;
  std::map<std::pair<KeyCode, bool>, int> own_events_;
};

}  // namespace talvora::platform::typing

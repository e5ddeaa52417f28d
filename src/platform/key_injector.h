#pragma once
// Synthesized key presses into the window that has the keyboard focus.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace talvora::platform {

struct TypingOutcome {
  std::size_t sent = 0;   // key events of characters that reached the display server
  std::size_t total = 0;  // a press and a release per character
};

// Something of the program's own that the typed keys could set off, such as its global hotkey's
// grab: it steps aside from before the first key is sent until the server has taken the last one.
// Called on the typing thread while the typer holds its turn.
class TypingBystander {
 public:
  virtual void typing_starts() = 0;
  virtual void typing_ended() = 0;
  // Whether it holds the keyboard grabbed now (a chord of its own is held down).
  virtual bool holds_keyboard() const = 0;

 protected:
  ~TypingBystander() = default;
};

// Types text exactly, whatever the keyboard layout holds and whatever the keyboard is doing.
//
// Characters the keyboard map carries (at any level of any group) are typed on their own key with
// that level's modifier (Shift, Level 3) pressed. Only characters the map lacks borrow a spare key
// code: each carries two of them on its levels (the second with Shift), written one key code at a
// time, a free level before a new code. Once every level is taken the least recently used code is
// bound anew, and only once every window typed into since its last use has answered the window
// manager's ping (the toolkit answers after reading every event queued before it) or, for a
// window that does not take part, after a bounded wait; a wait that fails (the program ends,
// another client keeps the keyboard grabbed) ends the typing before the code is written. After a
// typing, a thread of the typer's own gives the codes back under the same rule, so that other
// programs that type through spare key codes find them while the typer idles; only the codes a
// window that keeps its first map still reads stay bound. The destructor gives back the rest; a
// record under $XDG_RUNTIME_DIR lets the next run take back what a run that died left (its codes,
// and the keys the XTest device still held).
//
// No key is sent while a client grabs the keyboard (the keys would reach that client): the
// program's own chord is waited out until the user lets go of it, another client's grab for a
// bounded time, after which the typing fails having sent nothing more. Nor is a key sent when
// it would reach no window (the focus None, or at PointerRoot with the pointer over no window).
// Once the focus leaves the window the typing started in (at PointerRoot: the pointer leaves it),
// the typing stops before the next character: the keys of at most the one character on its way
// as the focus moved reach the other window, and only the characters whose press the server took
// before the focus moved count as sent. Finding out takes no grab, so the target sees no focus
// change.
//
// Held modifier keys are let go for the typing, each on the keyboard device that holds it, and
// pressed again there afterwards only when the user still holds them; locks and the layout group
// are neutral while typing, and a lock or layout change the user makes meanwhile stands afterwards.
//
// When the program ends, the waits give up (`end_waits_by`): the typing stops where it is and
// reports what it sent.
//
// One text at a time: `type` waits for the typing of another thread to end first.
class KeyTyper {
 public:
  // `unanswered_wait`: how long a window that does not answer the ping is given to read its
  // events before a key code it may still read is changed.
  explicit KeyTyper(std::chrono::milliseconds unanswered_wait = std::chrono::milliseconds(500));
  ~KeyTyper();
  KeyTyper(const KeyTyper&) = delete;
  KeyTyper& operator=(const KeyTyper&) = delete;

  TypingOutcome type(std::u32string_view text);

  // The program is ending: the waits of a typing under way, and of later ones, end by
  // `deadline` (the earliest one given counts). Any thread.
  void end_waits_by(std::chrono::steady_clock::time_point deadline);

  // A bystander is told when a typing starts and when it has ended; a typing under way that
  // it leaves no longer asks it about its chord. Any thread but one that a call to a bystander
  // waits for (the hotkey's own): while a bystander is being told, these wait until it has been,
  // and once `remove_bystander` returns the bystander is not called again.
  void add_bystander(TypingBystander* bystander);
  void remove_bystander(TypingBystander* bystander);

  struct State;  // the typer's own file only

 private:
  void tell_bystanders(void (TypingBystander::*what)());

  std::unique_ptr<State> state_;
};

// The program's one typer: every typing takes its turn here, and the codes it borrowed are given
// back when the program ends.
KeyTyper& program_typer();

}  // namespace talvora::platform

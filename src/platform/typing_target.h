#pragma once
// Waiting for the window typed into. Runs on the typing thread, on the typing's own connection.
// `ReadingRecord` is owned by the typer (under its turn) and says up to which key event every
// window typed into is known to have read; `TypingTarget` lives for one typing and owns nothing
// but its mark on the windows it typed into.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/x_error_trap.h"

namespace talvora::platform::typing {

struct ReadingRecord {
  std::uint64_t events = 0;         // character key events sent, over all texts
  std::uint64_t read_up_to = 0;     // every target has read the events up to here
  std::vector<Window> unconfirmed;  // windows typed into since the last confirmation
  std::uint32_t ping_serial = 0;
};

// Whether a client (this program's hotkey among them) holds an active grab of the keyboard: the
// keys sent now would go to it, not to the focused window. Asked by grabbing the keyboard for a
// moment, which only a grab already in force refuses.
bool keyboard_is_grabbed(Display* d);

class TypingTarget {
 public:
  TypingTarget(Display* d, ReadingRecord& record);

  // The window that has the focus, as a window manager knows it (the one with WM_PROTOCOLS),
  // or nothing when the keys would reach no window. It is the typing's target from then on.
  std::optional<Window> find_focused();
  // The target found by `find_focused`.
  std::optional<Window> window() const { return current_; }
  // Whether the target was typed into before (it then reads borrowed codes with a fresh map).
  bool is_new() const;
  void mark_typed_into(XErrorTrap& trap);
  // Whether the target takes part in the ping protocol (a window that does not is given a
  // bounded time instead of an answer).
  bool answers_ping() const;

  // Every window typed into since the last confirmation has read what it was sent: a window that
  // takes part in the ping protocol answers once it has read every event queued before the ping
  // (waited on up to `answering_limit`); the others are given `unanswered_wait`.
  void wait_until_read(std::chrono::milliseconds answering_limit,
                       std::chrono::milliseconds unanswered_wait, XErrorTrap& trap);

  // Who else takes the events read while waiting (the keyboard's raw key events).
  void pass_other_events_to(std::function<void(XEvent&)> listener) {
    other_events_ = std::move(listener);
  }

 private:
  bool typed_into(Window w) const;
  bool takes_pings(Window w) const;
  void send_ping(Window w, long serial);
  void collect_answers(std::vector<std::pair<Window, long>>& awaited,
                       std::chrono::steady_clock::time_point deadline);

  Display* display_;
  ReadingRecord& record_;
  Atom protocols_;
  Atom ping_;
  Atom typed_marker_;
  std::optional<Window> current_;
  std::function<void(XEvent&)> other_events_;
};

}  // namespace talvora::platform::typing

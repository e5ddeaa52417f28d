#pragma once
// Waiting for the window typed into. Runs on the typing thread, on the typing's own connection.
// `ReadingRecord` is owned by the typer (under its turn) and says up to which key event every
// window typed into is known to have read; `TypingTarget` lives for one typing and owns nothing
// but its mark on the windows it typed into.
#include <X11/Xlib.h>

#include <atomic>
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
// keys sent now would go to it, not to the focused window. The server answers a grab request with
// "already grabbed" before it looks at the window, so asking for a grab on a window of ours that
// is never mapped tells a grab in force from none (not viewable) without ever taking one: the
// focused window sees no focus change. Owns that window.
class KeyboardGrabQuery {
 public:
  explicit KeyboardGrabQuery(Display* d);
  ~KeyboardGrabQuery();
  KeyboardGrabQuery(const KeyboardGrabQuery&) = delete;
  KeyboardGrabQuery& operator=(const KeyboardGrabQuery&) = delete;

  bool keyboard_is_grabbed();

 private:
  Display* display_;
  Window unmapped_;
};

// When the typings' waits end: never, until the program ends. Set on any thread, read by the
// typing thread during its waits.
class WaitsEnd {
 public:
  using Clock = std::chrono::steady_clock;
  // The earliest time given so far counts, whichever threads give them.
  void end_by(Clock::time_point at) {
    const Clock::rep wanted = at.time_since_epoch().count();
    Clock::rep now = at_.load();
    while (wanted < now && !at_.compare_exchange_weak(now, wanted)) {
    }
  }
  Clock::time_point at() const { return Clock::time_point(Clock::duration(at_.load())); }
  bool passed() const { return Clock::now() >= at(); }

 private:
  std::atomic<Clock::rep> at_{Clock::time_point::max().time_since_epoch().count()};
};

class TypingTarget {
 public:
  TypingTarget(Display* d, ReadingRecord& record);

  // The window that has the focus, as a window manager knows it (the one with WM_PROTOCOLS),
  // or nothing when the keys would reach no window. With the focus at PointerRoot (or on the
  // root window) the keys go to the window under the pointer, and over no window to nobody. It
  // is the typing's target from then on.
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
  // (waited on up to `answering_limit`); the others are given `unanswered_wait`. False when
  // `end` (if given) came first: what the windows have read is not known then.
  bool wait_until_read(std::chrono::milliseconds answering_limit,
                       std::chrono::milliseconds unanswered_wait, const WaitsEnd* end,
                       XErrorTrap& trap);

  // Who else takes the events read while waiting (the keyboard's raw key events).
  void pass_other_events_to(std::function<void(XEvent&)> listener) {
    other_events_ = std::move(listener);
  }

 private:
  bool typed_into(Window w) const;
  bool takes_pings(Window w) const;
  void send_ping(Window w, long serial);
  void collect_answers(std::vector<std::pair<Window, long>>& awaited,
                       std::chrono::steady_clock::time_point deadline, const WaitsEnd* end);

  Display* display_;
  ReadingRecord& record_;
  Atom protocols_;
  Atom ping_;
  Atom typed_marker_;
  std::optional<Window> current_;
  std::function<void(XEvent&)> other_events_;
};

}  // namespace talvora::platform::typing

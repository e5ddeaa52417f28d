#pragma once
// A small X window of the test's own that holds the keyboard focus and records the text its
// key presses spell, as a client reads them (the key code looked up in the current mapping and
// the event's modifier state). A press that an application would take as a shortcut (Control,
// Alt or Super in its state) is recorded as such, e.g. "<Ctrl+a>", not as the character. Like
// the common toolkits it answers the window manager's ping once it has read the events before
// it. A key that spells a control character is recorded by its name, e.g. "<Escape>". It can be
// made a busy target: one that stops reading for a while once the first key has arrived, or one
// that reads slowly throughout.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace talvora::testing {

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `count` characters in a row from `first`, in UTF-8.
inline std::string utf8_range(char32_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) append_utf8(out, first + static_cast<char32_t>(i));
  return out;
}

struct ReadingPace {
  std::chrono::milliseconds stall_after_first_key{0};  // once, when the first key arrives
  std::chrono::microseconds per_event{0};              // before each event is read
  bool answers_ping = true;  // false: like a terminal that takes no part in the ping protocol
};

class XTestWindow {
 public:
  explicit XTestWindow(ReadingPace pace = {}) : pace_(pace) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 400, 80, 0, 0, 0xFFFFFF);
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    if (pace_.answers_ping) XSetWMProtocols(display_, window_, &ping_, 1);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(display_, window_);
    XEvent ev;
    do XWindowEvent(display_, window_, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    focused_ = take_focus();
    reader_ = std::thread([this] { read_events(); });
  }
  ~XTestWindow() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (display_ != nullptr) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
  }
  XTestWindow(const XTestWindow&) = delete;
  XTestWindow& operator=(const XTestWindow&) = delete;

  bool focused() const { return focused_; }
  int pings_answered() const { return pings_; }

  // Waits until at least `bytes` have arrived (or the time is up) and gives the text so far.
  std::string wait_for_text(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (text_.size() >= bytes || std::chrono::steady_clock::now() >= deadline) return text_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  bool take_focus() {
    for (int i = 0; i < 100; ++i) {
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
      XSync(display_, False);
      Window focus;
      int revert;
      XGetInputFocus(display_, &focus, &revert);
      if (focus == window_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void read_events() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      if (XPending(display_) == 0) {
        poll(&fd, 1, 20);
        continue;
      }
      if (pace_.per_event.count() > 0) std::this_thread::sleep_for(pace_.per_event);
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyPress) {
        if (!stalled_ && pace_.stall_after_first_key.count() > 0) {
          stalled_ = true;
          std::this_thread::sleep_for(pace_.stall_after_first_key);
        }
        char buf[16];
        KeySym sym = NoSymbol;
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        record(sym, ev.xkey.state);
      } else if (ev.type == ClientMessage && ev.xclient.message_type == protocols_ &&
                 static_cast<Atom>(ev.xclient.data.l[0]) == ping_) {
        ++pings_;
        XEvent pong = ev;
        pong.xclient.window = DefaultRootWindow(display_);
        XSendEvent(display_, pong.xclient.window, False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        XFlush(display_);
      }
    }
  }

  void record(KeySym sym, unsigned state) {
    char32_t c = 0;
    if (sym == XK_Return) {
      c = U'\n';
    } else if (sym == XK_Tab) {
      c = U'\t';
    } else {
      c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
      if (c == 0) return;  // modifiers and other function keys spell nothing
    }
    std::string spelled;
    if (c < 0x20 && c != U'\n' && c != U'\t') {
      spelled = std::string("<") + XKeysymToString(sym) + ">";
    } else if (c == 0x7F) {
      spelled = "<Delete>";
    } else {
      append_utf8(spelled, c);
    }
    if ((state & (ControlMask | Mod1Mask | Mod4Mask)) != 0) {
      spelled = std::string("<") + ((state & ControlMask) != 0 ? "Ctrl+" : "") +
                ((state & Mod1Mask) != 0 ? "Alt+" : "") +
                ((state & Mod4Mask) != 0 ? "Super+" : "") + spelled + ">";
    }
    std::lock_guard lock(mutex_);
    text_ += spelled;
  }

  ReadingPace pace_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom protocols_ = 0;
  Atom ping_ = 0;
  bool stalled_ = false;  // reader thread only
  std::atomic<int> pings_{0};
  bool focused_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;
};

}  // namespace talvora::testing

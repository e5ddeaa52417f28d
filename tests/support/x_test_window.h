#pragma once
// A small X window of the test's own that holds the keyboard focus and records the text its
// key presses spell, as a client reads them (the key code looked up in the current mapping and
// the event's modifier state). A press that an application would take as a shortcut (Control,
// Alt or Super in its state) is recorded as such, e.g. "<Ctrl+a>", not as the character.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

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

class XTestWindow {
 public:
  XTestWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 400, 80, 0, 0, 0xFFFFFF);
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
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyPress) {
        char buf[16];
        KeySym sym = NoSymbol;
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        record(sym, ev.xkey.state);
      }
    }
  }

  void record(KeySym sym, unsigned state) {
    char32_t c = 0;
    if (sym == XK_Return) {
      c = U'\n';
    } else if (sym == XK_Tab) {
      c = U'\t';
    } else if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
      c = static_cast<char32_t>(sym);
    } else if ((sym & 0xff000000) == 0x01000000) {
      c = static_cast<char32_t>(sym & 0x00ffffff);
    } else {
      return;  // modifiers and other function keys spell nothing
    }
    std::string spelled;
    append_utf8(spelled, c);
    if ((state & (ControlMask | Mod1Mask | Mod4Mask)) != 0) {
      spelled = std::string("<") + ((state & ControlMask) != 0 ? "Ctrl+" : "") +
                ((state & Mod1Mask) != 0 ? "Alt+" : "") +
                ((state & Mod4Mask) != 0 ? "Super+" : "") + spelled + ">";
    }
    std::lock_guard lock(mutex_);
    text_ += spelled;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  bool focused_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;
};

}  // namespace talvora::testing

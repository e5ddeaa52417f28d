#include "platform/typing/target.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/typing/pointer_window.h"
#include "platform/x_handles.h"

namespace talvora::platform::typing {

using Clock = std::chrono::steady_clock;
// How often a wait looks whether the program's end has cut it short.
constexpr std::chrono::milliseconds kEndLookEvery{20};

KeyboardGrabQuery::KeyboardGrabQuery(Display* d) : display_(d) {
  XSetWindowAttributes attributes{};
  unmapped_ = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            0, &attributes);
}

KeyboardGrabQuery::~KeyboardGrabQuery() {
  XDestroyWindow(display_, unmapped_);
}

bool KeyboardGrabQuery::keyboard_is_grabbed() {
  const int status =
      XGrabKeyboard(display_, unmapped_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) {  // a server that grabs for an unmapped window: the grab was free
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
  }
  return status == AlreadyGrabbed;
}

TypingTarget::TypingTarget(Display* d, ReadingRecord& record)
    : display_(d),
      record_(record),
      protocols_(XInternAtom(d, "WM_PROTOCOLS", False)),
      ping_(XInternAtom(d, "_NET_WM_PING", False)),
      typed_marker_(XInternAtom(d, "_TALVORA_TYPED_INTO", False)) {}

std::optional<Window> TypingTarget::find_focused() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == None) return std::nullopt;
  if (focus == PointerRoot || focus == DefaultRootWindow(display_)) {
    const auto under = window_under_pointer(display_);
    if (!under) return std::nullopt;
    focus = *under;
  }
  Window found = focus;
  for (Window w = focus; w != 0;) {
    Atom* atoms = nullptr;
    int count = 0;
    if (XGetWMProtocols(display_, w, &atoms, &count) != 0) {
      XFree(atoms);
      found = w;
      break;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  current_ = found;
  // Every later wait includes this window, which keeps reading what it is sent.
  auto& list = record_.unconfirmed;
  if (std::find(list.begin(), list.end(), found) == list.end()) list.push_back(found);
  return found;
}

bool TypingTarget::is_new() const {
  return current_ && *current_ != DefaultRootWindow(display_) && !typed_into(*current_);
}

// The window is marked with a property of ours: window ids are reused, so a list of ids would
// take a new window for one typed into before.
void TypingTarget::mark_typed_into(XErrorTrap& trap) {
  if (!current_) return;
  const unsigned char yes = 1;
  XChangeProperty(display_, *current_, typed_marker_, XA_CARDINAL, 8, PropModeReplace, &yes, 1);
  trap.sync();  // the window may be gone
}

bool TypingTarget::answers_ping() const {
  return current_ && *current_ != DefaultRootWindow(display_) && takes_pings(*current_);
}

bool TypingTarget::wait_until_read(std::chrono::milliseconds answering_limit,
                                   std::chrono::milliseconds unanswered_wait, const WaitsEnd* end,
                                   XErrorTrap& trap) {
  const Window root = DefaultRootWindow(display_);
  // Toolkits send their answer to the root window with different masks: GTK's reaches a
  // SubstructureNotify listener, Qt's a StructureNotify one.
  XSelectInput(display_, root, SubstructureNotifyMask | StructureNotifyMask);
  std::vector<std::pair<Window, long>> awaited;  // window, ping serial
  bool unanswered = false;
  for (Window w : record_.unconfirmed) {
    // A window that was never sent a borrowed code has nothing to read late; one without our
    // mark is also a new window under a reused id.
    const bool current = current_ && *current_ == w;
    if (!current && (w == root || !typed_into(w))) continue;
    if (w == root || !takes_pings(w)) {
      unanswered = true;
      continue;
    }
    const long serial = ++record_.ping_serial;
    trap.sync();  // an error so far belongs to an earlier request
    send_ping(w, serial);
    if (trap.sync() == Success) awaited.emplace_back(w, serial);  // else the window is gone
  }
  const auto start = Clock::now();
  collect_answers(awaited, start + answering_limit, end);
  if (unanswered) {
    // In steps, so that the program's end cuts it short.
    const auto until = start + unanswered_wait;
    for (auto now = Clock::now(); now < until && !(end && end->passed()); now = Clock::now()) {
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kEndLookEvery));
    }
  }
  XSelectInput(display_, root, NoEventMask);
  trap.sync();
  if (end && end->passed()) return false;
  record_.read_up_to = record_.events;
  record_.unconfirmed.clear();
  if (current_) record_.unconfirmed.push_back(*current_);
  return true;
}

bool TypingTarget::typed_into(Window w) const {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, w, typed_marker_, 0, 1, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != 0;
}

bool TypingTarget::takes_pings(Window w) const {
  Atom* atoms = nullptr;
  int count = 0;
  if (XGetWMProtocols(display_, w, &atoms, &count) == 0) return false;
  const bool found = std::find(atoms, atoms + count, ping_) != atoms + count;
  XFree(atoms);
  return found;
}

void TypingTarget::send_ping(Window w, long serial) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols_;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping_);
  ev.xclient.data.l[1] = serial;
  ev.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(display_, w, False, NoEventMask, &ev);
}

void TypingTarget::collect_answers(std::vector<std::pair<Window, long>>& awaited,
                                   Clock::time_point deadline, const WaitsEnd* end) {
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  while (!awaited.empty()) {
    while (XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      if (other_events_) other_events_(ev);
      if (ev.type != ClientMessage || ev.xclient.message_type != protocols_) continue;
      if (static_cast<Atom>(ev.xclient.data.l[0]) != ping_) continue;
      const std::pair<Window, long> answer{static_cast<Window>(ev.xclient.data.l[2]),
                                           ev.xclient.data.l[1]};
      awaited.erase(std::remove(awaited.begin(), awaited.end(), answer), awaited.end());
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (awaited.empty() || left.count() <= 0 || (end && end->passed())) return;
    poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), kEndLookEvery.count())));
  }
}

}  // namespace talvora::platform::typing

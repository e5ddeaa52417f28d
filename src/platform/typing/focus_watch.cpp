#include "platform/typing/focus_watch.h"

#include <optional>

#include "platform/typing/pointer_window.h"

namespace talvora::platform::typing {
namespace {

bool follows_pointer(Display* d, Window focus) {
  return focus == PointerRoot || focus == DefaultRootWindow(d);
}

}  // namespace

FocusWatch::FocusWatch(Display* d, Window target, XErrorTrap& trap) : display_(d), target_(target) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  follows_pointer_ = follows_pointer(d, focus);
  XSelectInput(d, target, FocusChangeMask | (follows_pointer_ ? LeaveWindowMask : NoEventMask));
  if (trap.sync() != Success) {  // the window is gone
    note_left(0);
    return;
  }
  // Selected before this look: a change after it comes as an event.
  XGetInputFocus(d, &focus, &revert);
  if (follows_pointer(d, focus) != follows_pointer_ || !focus_within_target(focus)) note_left(0);
}

void FocusWatch::note_event(const XEvent& ev) {
  if (ev.type == FocusOut && ev.xfocus.window == target_) {
    // A grab takes the keys for a while without moving the focus: the typer waits grabs out.
    if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return;
    if (ev.xfocus.detail == NotifyInferior) return;  // to a window inside the target
    note_left(ev.xfocus.serial);
  } else if (ev.type == LeaveNotify && ev.xcrossing.window == target_ && follows_pointer_) {
    if (ev.xcrossing.mode != NotifyNormal || ev.xcrossing.detail == NotifyInferior) return;
    note_left(ev.xcrossing.serial);
  }
}

bool FocusWatch::keys_reach_target() {
  if (left_) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);  // the round trip
  take_queued_events();
  if (left_) return false;
  // A change the events did not show (the target destroyed, say): when is not known.
  if (follows_pointer(display_, focus) != follows_pointer_ || !focus_within_target(focus)) {
    note_left(0);
  }
  return !left_;
}

// Only these events, so that the other readers of the connection find theirs.
void FocusWatch::take_queued_events() {
  XEvent ev;
  while (XCheckTypedWindowEvent(display_, target_, FocusOut, &ev)) note_event(ev);
  while (follows_pointer_ && XCheckTypedWindowEvent(display_, target_, LeaveNotify, &ev)) {
    note_event(ev);
  }
}

// The focus (or, at PointerRoot, the window under the pointer) is the target or inside it. Asked
// of the server only when the focus window is another than last time.
bool FocusWatch::focus_within_target(Window focus) {
  if (focus == None) return false;
  if (follows_pointer_) {
    if (known_focus_ != 0) return true;  // the pointer's moves come as events
    const auto under = window_under_pointer(display_);
    if (!under || !within_target(*under)) return false;
    known_focus_ = focus;
    return true;
  }
  if (focus == known_focus_) return true;
  if (!within_target(focus)) return false;
  known_focus_ = focus;
  return true;
}

bool FocusWatch::within_target(Window w) {
  while (w != 0 && w != target_) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) return false;
    if (children != nullptr) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return w == target_;
}

void FocusWatch::note_left(unsigned long serial) {
  if (left_) return;
  left_ = true;
  left_at_ = serial;
}

}  // namespace talvora::platform::typing

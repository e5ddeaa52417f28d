#pragma once
// What a typing run killed mid-text leaves on the X server, for the tests of the next run's
// take-back: every spare key code bound, and Shift held down on the XTest device.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_env.h"
#include "support/x_test_window.h"

namespace talvora::testing {

// How many key codes map to no symbol at all.
inline std::size_t spare_codes(Display* d) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  std::size_t spare = 0;
  for (int row = 0; row <= max - min; ++row) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[row * per + i] == NoSymbol;
    spare += empty ? 1 : 0;
  }
  XFree(map);
  return spare;
}

// Starts a typing run of its own into a window of the test's, lets it bind every spare code and
// kills it there. Gives whether the run started. With `unreaped`, the run is not collected: it
// stays a zombie, its pid taken, until the test lets go of it.
inline bool leave_what_a_killed_run_leaves(Display* d,
                                           std::unique_ptr<ChildProcess>* unreaped = nullptr) {
  using namespace std::chrono_literals;
  // Outside the ping protocol, so the run waits its bounded time before binding a code anew.
  XTestWindow window({0ms, {}, false});
  if (!window.focused()) return false;
  const std::string text = "Killed " + utf8_range(0x4E00, 2 * spare_codes(d) + 10);
  auto run = std::make_unique<ChildProcess>(std::vector<std::string>{TALVORA_TYPE_TEXT, text});
  if (!run->started()) return false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (spare_codes(d) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);
  // A run waiting to bind a code anew holds no key: the key it held mid-text is pressed here,
  // on the same XTest device.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
  XSync(d, False);
  kill(run->pid(), SIGKILL);
  if (unreaped != nullptr) {
    if (!run->wait_until_zombie()) return false;
    *unreaped = std::move(run);
  } else {
    run->wait();
  }
  return true;
}

}  // namespace talvora::testing

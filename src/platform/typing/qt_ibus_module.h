#pragma once
// Keeping keys in order in a window whose Qt program reads them through Qt's IBus module
// (QT_IM_MODULE=ibus). The module asks IBus about each key over IBus's own bus and hands the key
// on when the answer comes; but a key whose answer is already there as it asks is handed on at
// once, ahead of earlier keys still waiting for theirs ("今日は天" became "今日天は" on a busy
// machine). So before each character the typing waits until the module has every answer for the
// keys sent before it. Runs on the typing thread; owns a connection to IBus's bus, made for the
// typing and closed and finalized at its end, and the main context it was made on, which only the
// typing thread iterates; GDBus's worker thread feeds what it sees of the module's traffic into a
// state under a mutex. Every wait ends by its own bound and by the program's end.
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/typing/target.h"

namespace talvora::platform::typing {

class QtIBusModule {
 public:
  using Clock = std::chrono::steady_clock;

  // A watch on IBus's bus at `address` (a local socket's, see ibus_address.h). One that cannot
  // connect within a bound, or whose bus does not answer, takes IBus to be silent. With
  // `tells_taken_in` false the window's field is not expected to tell when it took a key in.
  // Every wait on it ends by `end` too, which outlives the watch.
  static std::unique_ptr<QtIBusModule> watch(const std::string& address, bool tells_taken_in,
                                             const WaitsEnd& end);
  ~QtIBusModule();
  QtIBusModule(const QtIBusModule&) = delete;
  QtIBusModule& operator=(const QtIBusModule&) = delete;

  // The module's client on the bus is told from the others by its call for a key: `listen_for`
  // names the key before it is sent, and `learn_module`, once the window has read it, waits for
  // that call until `deadline`.
  enum class Learned {
    module_known,
    no_call,      // the window's focused field takes no input method: nothing to wait for
    ibus_silent,  // IBus runs but does not answer: the module would drop the keys
  };
  void listen_for(KeyCode keycode);
  Learned learn_module(Clock::time_point deadline);

  // Once the window has read every key sent so far: waits until IBus has answered each of the
  // module's calls for them and the answers have reached the module's connection, whose thread
  // passes them on to the window's event loop. Once the loop has ended the run of X events it is
  // in, it runs them before the X events that come after. False when the module or IBus did not
  // answer by `deadline`.
  bool wait_until_answered(Clock::time_point deadline);

  // Qt's text fields tell the module where their cursor went each time they take in a key that
  // types, before they read the next key. `expect_press` names the key of a character before it
  // is sent. `wait_until_press_taken_in`, once IBus has answered for it, waits for the end of the
  // run of X events the window is in, after which Qt hands on the keys whose answers it has, and
  // in a window that has shown it tells when its field took a key in, until it tells that for
  // the press, for a while.
  void expect_press(KeyCode keycode);
  void wait_until_press_taken_in();

 private:
  struct Bus;
  explicit QtIBusModule(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
  enum class ShowsTakenIn { unknown, yes, no };
  ShowsTakenIn shows_taken_in_ = ShowsTakenIn::unknown;
};

}  // namespace talvora::platform::typing

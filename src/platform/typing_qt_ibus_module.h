#pragma once
// Keeping keys in order in a window whose Qt program reads them through Qt's IBus module
// (QT_IM_MODULE=ibus). The module asks IBus about each key over IBus's own bus and hands the key
// on when the answer comes; but a key whose answer is already there as it asks is handed on at
// once, ahead of earlier keys still waiting for theirs ("今日は天" became "今日天は" on a busy
// machine). So before each character the typing waits until the module has every answer for the
// keys sent before it. Runs on the typing thread; owns a connection to IBus's bus, whose worker
// thread (GDBus's) feeds what it sees of the module's traffic into a state under a mutex.
#include <X11/Xlib.h>

#include <chrono>
#include <memory>

namespace talvora::platform::typing {

class QtIBusModule {
 public:
  using Clock = std::chrono::steady_clock;

  // A watch on the module of the window's process, or nothing when that process has not loaded
  // Qt's IBus module, runs on another machine, or finds no IBus running for it.
  static std::unique_ptr<QtIBusModule> for_window(Display* d, Window w);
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

 private:
  struct Bus;
  explicit QtIBusModule(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

}  // namespace talvora::platform::typing

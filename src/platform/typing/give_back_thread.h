#pragma once
// The thread that gives the borrowed key codes back once the typer idles, so that other programs
// that type through spare key codes find them, while the typing thread (a runtime worker of the
// dictation pipeline) goes on at once. Owned by the typer; owns its thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace talvora::platform::typing {

class GiveBackThread {
 public:
  // `give_back` runs on the thread after each typing (once for several that end meanwhile). It
  // takes the typer's turn itself, and only for as long as it changes the typer's state.
  explicit GiveBackThread(std::function<void()> give_back);
  ~GiveBackThread();
  GiveBackThread(const GiveBackThread&) = delete;
  GiveBackThread& operator=(const GiveBackThread&) = delete;

  // A typing has ended. Called on the typing thread, under the typer's turn; returns at once.
  void typing_ended();
  // Waits for a give-back under way to end; none runs after. Not under the typer's turn.
  void stop();

 private:
  void run();

  std::function<void()> give_back_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;       // under mutex_
  bool stopping_ = false;  // under mutex_
  std::thread thread_;
};

}  // namespace talvora::platform::typing

#pragma once
// Everything that touches GTK or WebKit runs on the thread that owns the event loop.
#include <functional>
#include <thread>

namespace talvora::shell {

class MainThread {
 public:
  // Taken on the thread that will run the event loop.
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues `fn` for the event loop; safe from any thread, also before the loop runs.
  static void post(std::function<void()> fn);

  // Runs `fn` at once when called on the main thread, otherwise queues it.
  void run(std::function<void()> fn) const {
    if (is_current()) {
      fn();
    } else {
      post(std::move(fn));
    }
  }

 private:
  std::thread::id id_;
};

}  // namespace talvora::shell

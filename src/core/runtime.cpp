#include "core/runtime.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace talvora::runtime {
namespace {

// A pool that starts a thread whenever a task arrives and no thread is idle, up to a limit;
// idle threads end after a while so that a burst leaves nothing behind.
class GrowingPool {
 public:
  explicit GrowingPool(std::size_t max_threads) : max_threads_(max_threads) {}

  void submit(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ > queue_.size() - 1) {
      cv_.notify_one();
      return;
    }
    if (threads_ < max_threads_) {
      ++threads_;
      std::thread([this] { worker(); }).detach();
    }
  }

 private:
  void worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, kIdleTimeout, [this] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(task);
      task = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }

  static void run_guarded(Task& task) {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[talvora] task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[talvora] task failed\n");
    }
  }

  static constexpr std::chrono::seconds kIdleTimeout{10};
  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

// Deliberately never destroyed: detached workers may still run while the process exits.
GrowingPool& workers() {
  static auto* pool = new GrowingPool(64);
  return *pool;
}

GrowingPool& blocking() {
  static auto* pool = new GrowingPool(512);
  return *pool;
}

}  // namespace

void spawn(Task task) {
  workers().submit(std::move(task));
}

void spawn_blocking_task(Task task) {
  blocking().submit(std::move(task));
}

void sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace talvora::runtime

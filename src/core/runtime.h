#pragma once
// The process-wide task runtime: a pool for command tasks and a separate pool for blocking work.
// Tasks may wait (a recording, an HTTP call); each pool grows a thread whenever no thread is idle,
// so a waiting task never holds up another one.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace talvora::runtime {

using Task = std::function<void()>;

// Starts a task on the worker pool; nothing waits for it.
void spawn(Task task);

// Runs blocking work on the blocking pool.
void spawn_blocking_task(Task task);

// Runs `f` on the blocking pool; the caller waits on the future.
template <class F>
auto spawn_blocking(F f) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  spawn_blocking_task([promise, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

void sleep_for(std::chrono::milliseconds duration);

}  // namespace talvora::runtime

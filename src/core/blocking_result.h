#pragma once
// Waits for a blocking-pool task that yields a Result; a task that threw fails with its text.
#include <exception>
#include <future>

#include "core/result.h"
#include "core/runtime.h"

namespace talvora::runtime {

template <class T>
Result<T> await_result(std::future<Result<T>> future) {
  try {
    return future.get();
  } catch (const std::exception& e) {
    return make_error(e.what());
  } catch (...) {
    return make_error("blocking task failed");
  }
}

}  // namespace talvora::runtime

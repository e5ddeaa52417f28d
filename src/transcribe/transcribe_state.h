#pragma once
// The application-wide capture state: the running recording and its start instant, each behind
// a small mutex that is never held across a wait.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace talvora {

class Recorder;

struct TranscribeState {
  std::mutex recorder_mutex;
  std::shared_ptr<Recorder> recorder;
  std::mutex started_at_mutex;
  std::optional<std::chrono::steady_clock::time_point> started_at;
};

}  // namespace talvora

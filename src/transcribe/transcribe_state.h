#pragma once
// The application-wide capture state: the running recording and its start instant, each behind
// a small mutex that is never held across a wait.
#include <atomic>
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
  // Starts that are opening their device and have not stored their recording yet; a stop that
  // arrives meanwhile (a quick tap of the hotkey) waits for them instead of missing the recording.
  std::atomic<int> starts_in_progress{0};
};

}  // namespace talvora

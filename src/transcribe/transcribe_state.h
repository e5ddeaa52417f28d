#pragma once
// The application-wide capture state: the running recording and its start instant, each behind
// a small mutex that is never held across a wait, and the order of the capture commands.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "transcribe/dictation_inputs.h"

namespace talvora {

class Recorder;

struct TranscribeState {
  std::mutex recorder_mutex;
  std::shared_ptr<Recorder> recorder;
  // Under `recorder_mutex`: the settings and dictionary rules read when `recorder` was opened,
  // which its dictation goes on with, so that a database busy at the release cannot cost the
  // recording or its rules.
  DictationInputs recorder_inputs;
  // Under `recorder_mutex`: the ticket of the start that stored `recorder`, and the latest start
  // that a stop or cancel has ended (a start up to it that has not stored yet never will).
  std::uint64_t recorder_ticket = 0;
  std::uint64_t ended_through = 0;
  // Under `recorder_mutex`: the ticket of a recording that its microphone ended (0: none), so
  // that the release after it learns why it has nothing to stop. Cleared by the next recording.
  std::uint64_t microphone_stopped_ticket = 0;

  std::mutex started_at_mutex;
  std::optional<std::chrono::steady_clock::time_point> started_at;

  // Starts are numbered in the order the page sent them and stay pending from their dispatch
  // until they have stored their recording and sent their events. A stop or cancel waits for the
  // starts sent before it (a quick tap of the hotkey) and never touches a later one's recording.
  std::mutex order_mutex;
  std::condition_variable order_changed;
  std::uint64_t latest_start = 0;
  std::set<std::uint64_t> pending_starts;
};

}  // namespace talvora

#pragma once
// The hotkey's own state in the running application, kept by the shell with the other managed
// state: what the start-up registration still waits for, and the presses the main page missed
// while it was loading again.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace talvora {

struct HotkeyState {
  // Taken once, by whichever comes last: the start-up task after its delay, or the main page's
  // subscription to `hotkey`.
  std::mutex startup_mutex;
  bool startup_waiting = false;

  // Under `missed_mutex`: the `hotkey` payloads emitted while the main page was not listening
  // (it reloads), oldest first, handed to it once it listens again. Presses and releases
  // alternate, so a full list drops its oldest press with its release.
  // Also under it: whether a main page has listened yet; until one has, none has missed anything.
  static constexpr std::size_t kMaxMissed = 8;
  std::mutex missed_mutex;
  bool main_page_listened = false;
  std::deque<std::string> missed;
};

}  // namespace talvora

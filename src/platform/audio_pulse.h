#pragma once
// The PulseAudio host with its waits for the server adjustable, for tests: a loaded machine's
// delay can be put where it would fall, and a wait can outlast libpulse's own time-outs.
#include <chrono>
#include <functional>
#include <memory>

#include "core/result.h"
#include "platform/audio.h"

namespace talvora::platform {

// Far longer than the server ever takes here, even on a loaded machine under the sanitizers.
inline constexpr std::chrono::milliseconds kServerWait{3000};

struct ServerWaits {
  std::chrono::milliseconds length = kServerWait;
  // Runs on the waiting thread right after a wait's deadline is set, before the wait begins.
  std::function<void()> after_deadline_set;
};

Result<std::unique_ptr<AudioHost>> connect_pulse_host(ServerWaits waits);

}  // namespace talvora::platform

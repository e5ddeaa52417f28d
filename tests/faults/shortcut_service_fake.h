#pragma once
// A fake of the shell's global-shortcut service that only records what is registered: the fault
// tests look at whether start-up registers the hotkey, not at key grabs (the hotkey tests do).
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/global_shortcut.h"

namespace talvora::testing {

class ShortcutServiceFake final : public GlobalShortcutService {
 public:
  Result<void> register_shortcut(const Shortcut& shortcut,
                                 std::function<void(ShortcutState)>) override {
    std::lock_guard lock(mutex_);
    registered_.push_back(shortcut);
    return {};
  }
  Result<void> unregister(const Shortcut&) override { return {}; }

  std::size_t registrations() const {
    std::lock_guard lock(mutex_);
    return registered_.size();
  }
  // Waits up to `timeout` for a first registration.
  bool wait_for_registration(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (registrations() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return registrations() > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shortcut> registered_;
};

}  // namespace talvora::testing

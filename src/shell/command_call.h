#pragma once
// The shell's contract (src/shell/*.h); the GTK 3 + WebKitGTK implementation is in src/shell/gtk/.
// One call of a command from a page, as the shell hands it to the command handler.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "shell/app.h"

namespace talvora {

// Answers a page exactly once: success with a JSON text or failure with an error text.
// A channel dropped without an answer fails the call, so a page never waits forever.
class ReplyChannel {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;

  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void success(std::string json_text) const { send(true, std::move(json_text)); }
  void failure(std::string error_text) const { send(false, std::move(error_text)); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() {
      if (!answered.exchange(true) && sink) sink(false, "command ended without an answer");
    }
    Sink sink;
    std::atomic<bool> answered{false};
  };

  void send(bool ok, std::string text) const {
    if (state_ && !state_->answered.exchange(true) && state_->sink) {
      state_->sink(ok, std::move(text));
    }
  }

  std::shared_ptr<State> state_;
};

struct CallArgs {
  // The shell can carry raw bytes instead of JSON; no command of ours accepts them.
  bool raw_bytes = false;
  nlohmann::json json;
};

struct CommandCall {
  std::string name;
  CallArgs args;
  AppHandle app;  // taken from the web view that delivered the call
  ReplyChannel reply;
  // The calling window and the number of its page when the call arrived (AppBackend::page_number).
  std::string window;
  std::uint64_t page = 0;
};

using CommandHandler = std::function<bool(CommandCall&&)>;

}  // namespace talvora

#pragma once
// The text a page posts for a command call, {"cmd": name, "args": {...}}, read with bounds: the
// page is not trusted to keep its message small or shallow.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora::shell {

// No command takes more than a few kilobytes; the largest is a dictionary rule or the settings.
inline constexpr std::size_t kMaxCommandMessageBytes = 1024 * 1024;
// Every legitimate message is a few levels deep. Deeper values are refused before anything
// walks them recursively (copying or writing a JSON value recurses once per level).
inline constexpr int kMaxCommandMessageDepth = 128;

inline constexpr char kInvalidCommandMessage[] = "invalid command message";

struct CommandMessage {
  std::string cmd;
  nlohmann::json args;
};

// The message, or the refusal the page receives: "invalid command message" when it is no command
// call at all, the argument-error text when it is too large or too deep for its command.
Result<CommandMessage> read_command_message(std::string_view text);

}  // namespace talvora::shell

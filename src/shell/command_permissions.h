#pragma once
// Which shell commands ("plugin:window|close") the page of each window may call.
#include <string_view>

#include "core/result.h"

namespace talvora::shell {

// Fails with "Command {key} not allowed by ACL" when the window's grants do not cover the key.
Result<void> check_shell_command_permission(std::string_view window_label, std::string_view key);

}  // namespace talvora::shell

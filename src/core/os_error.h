#pragma once
// The display text of an operating-system error, as the pages show it:
// "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace talvora {

std::string os_error_text(const std::error_code& error);
std::string os_error_text(int errno_value);

}  // namespace talvora

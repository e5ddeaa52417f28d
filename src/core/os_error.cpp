/*
 * Joins an error's message and number; a bare errno value first gets the system category, which
 * supplies its message.
 */
#include "core/os_error.h"

#include <fmt/format.h>

namespace talvora {

std::string os_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string os_error_text(int errno_value) {
  return os_error_text(std::error_code(errno_value, std::system_category()));
}

}  // namespace talvora

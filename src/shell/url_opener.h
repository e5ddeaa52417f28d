#pragma once
// Opens an address with the desktop's default handler; never through a shell command line.
#include <string>

#include "core/result.h"

namespace talvora::shell {

// Only mailto:, tel:, http:// and https:// addresses are opened.
bool url_allowed(const std::string& url);

Result<void> open_url(const std::string& url);

}  // namespace talvora::shell

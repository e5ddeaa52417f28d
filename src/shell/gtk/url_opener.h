#pragma once
// Opens an address with the desktop's default handler; never through a shell command line.
#include <string>

#include "core/result.h"

namespace talvora::shell {

// The caller has checked the address against the opener's allowed patterns.
Result<void> open_url(const std::string& url);

}  // namespace talvora::shell

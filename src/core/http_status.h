#pragma once
// Standard HTTP reason phrases, for failure texts such as "404 Not Found".
#include <string>
#include <string_view>

namespace talvora {

// The standard reason phrase of a status code, or "" for a code without one.
std::string_view http_reason_phrase(long status);
// "{code} {reason}", e.g. "404 Not Found"; "{code} <unknown status code>" for a code without one.
std::string http_status_text(long status);

}  // namespace talvora

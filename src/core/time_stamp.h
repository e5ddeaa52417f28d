#pragma once
// UTC time stamps in RFC 3339 form: offset "+00:00", and a fraction of 3, 6 or 9 digits only when
// the sub-second part is not zero.
#include <chrono>
#include <string>

namespace talvora {

std::string rfc3339_utc(std::chrono::system_clock::time_point when);
inline std::string rfc3339_now() {
  return rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace talvora

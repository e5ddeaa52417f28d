#pragma once
// What every GET of the program sets on its libcurl handle: http and https only, at most 10
// redirects, explicit time-outs, no signals.
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace talvora {

inline constexpr char kHttpBuilderError[] = "builder error";
inline constexpr char kHttpBodyReadError[] = "error reading a body from connection";
inline constexpr char kHttpDecodeError[] = "error decoding response body";

struct HttpTimeouts {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds total{0};  // 0: none
  // A transfer slower than one byte per second for this long ends; 0: no such limit.
  std::chrono::seconds stalled{0};
};

// The address as the HTTP client writes it, or none when it is not an http(s) address.
std::optional<std::string> normalized_http_url(const std::string& address);

// False when libcurl refuses an option.
bool set_get_options(CURL* curl, const std::string& url, const HttpTimeouts& timeouts);

// The client's text for a transfer that ended without a usable response, for `url`.
std::string http_transfer_error(CURLcode code, long status, const std::string& url);

}  // namespace talvora

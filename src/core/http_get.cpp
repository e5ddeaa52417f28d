/*
 * Prepares libcurl GET requests and words their failures. A caller first passes its address
 * through normalized_http_url, then hands the result to set_get_options, and after a failed
 * transfer gives code, status and address to http_transfer_error. The transfer itself is left to
 * the caller, who may override options once they are set.
 */
#include "core/http_get.h"

#include <fmt/format.h>

#include <string_view>

#include "core/curl_handles.h"

namespace talvora {

// Flags of 0 mean libcurl guesses no scheme, so an address without one is refused. The strings
// libcurl returns are put in owners at once, which frees them on every return path.
std::optional<std::string> normalized_http_url(const std::string& address) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw_scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) return std::nullopt;
  const CurlString scheme(raw_scheme);
  if (std::string_view(scheme.get()) != "http" && std::string_view(scheme.get()) != "https") {
    return std::nullopt;
  }
  char* raw_full = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw_full, 0) != CURLUE_OK) return std::nullopt;
  const CurlString full(raw_full);
  return std::string(full.get());
}

// The chain stops at the first refused option, leaving the handle partly set. A `stalled` of 30 s
// ends a transfer that stays below 1 byte per second for 30 s, while 0 sets both low-speed options
// to 0, which turns the check off. CURLOPT_NOSIGNAL keeps libcurl's time-outs from using signals,
// which matters in a program with several threads.
bool set_get_options(CURL* curl, const std::string& url, const HttpTimeouts& timeouts) {
  return curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count())) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts.stalled.count() > 0 ? 1L : 0L) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                          static_cast<long>(timeouts.stalled.count())) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
}

std::string http_transfer_error(CURLcode code, long status, const std::string& url) {
  // The address itself is always http(s), so a refused protocol is a refused redirect target.
  if (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return fmt::format("error following redirect for url ({})", url);
  }
  // Redirect failures are handled first because they usually carry the status of the redirecting
  // reply. Here, a status other than 0 means the headers came and the body failed.
  if (status == 0) return fmt::format("error sending request for url ({})", url);
  return kHttpBodyReadError;
}

}  // namespace talvora

#pragma once
// The account view's commands: whether a key is stored and accepted, storing, checking and
// removing it, and the sign-in page's address.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/http_get.h"
#include "core/result.h"

namespace talvora {

inline constexpr char kAuthMePath[] = "/v1/auth/me";
inline constexpr char kLoginUrl[] = "https://kestrune.com/login?from=talvora";

struct VerifyResponse {
  std::optional<std::string> email;
};

// The page waits for the account check at start-up, so a silent service must not hold it.
inline constexpr HttpTimeouts kAccountCheckTimeouts{
    std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(0)};

// An account answer is an e-mail address in a small object; a reply past this is not read further.
inline constexpr std::size_t kAccountReplyMaxBytes = 64 * 1024;

// GET "/v1/auth/me" on the service with the key as bearer token.
Result<VerifyResponse> verify_key(const std::string& key,
                                  const HttpTimeouts& timeouts = kAccountCheckTimeouts);
// The body of an accepted check: a JSON object whose `email` is text, null or missing, within
// `kAccountReplyMaxBytes`.
std::optional<VerifyResponse> parse_verify_response(const std::string& body);

// {configured, verified, email} of the stored key; never fails.
nlohmann::ordered_json account_status();

nlohmann::ordered_json auth_status();
Result<nlohmann::ordered_json> verify_api_key(const std::optional<std::string>& api_key);
Result<nlohmann::ordered_json> set_api_key(const std::string& api_key);
Result<nlohmann::ordered_json> clear_api_key();
std::string open_login();

}  // namespace talvora

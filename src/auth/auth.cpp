/*
 * Answers the account view by reading the stored key, sending it to the service and reporting the
 * outcome as JSON. verify_key makes the request, and parse_verify_response judges the body of a
 * 2xx reply. account_status folds failures into flags, while the commands that take or change a
 * key return errors. set_api_key and clear_api_key wait for the store to change before
 * account_status reads it again.
 */
#include "auth/auth.h"

#include <fmt/format.h>

#include "auth/api_key.h"
#include "core/blocking_result.h"
#include "core/bounded_body.h"
#include "core/curl_handles.h"
#include "core/http_get.h"
#include "core/http_status.h"
#include "core/json_optional.h"
#include "core/white_space.h"

namespace talvora {
namespace {

constexpr char kNoApiKey[] = "No API key set";
constexpr char kEmptyApiKey[] = "API key cannot be empty";

// Trailing slashes come off the base because kAuthMePath begins with one; a base ending in a slash
// would otherwise give a double slash.
std::string auth_me_address() {
  std::string base = api_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kAuthMePath;
}

nlohmann::ordered_json status_json(bool configured, bool verified,
                                   const std::optional<std::string>& email) {
  nlohmann::ordered_json status;
  status["configured"] = configured;
  status["verified"] = verified;
  status["email"] = json_or_null(email);
  return status;
}

}  // namespace

std::optional<VerifyResponse> parse_verify_response(const std::string& body) {
  // The transport stops reading at this bound; the reader holds to it on its own as well.
  if (body.size() > kAccountReplyMaxBytes) return std::nullopt;
  // The parsed object keeps one value per key, so a repeated `email` would go unnoticed without
  // this count. Only keys at depth 1, directly in the outermost object, are counted.
  int email_keys = 0;
  bool too_deep = false;
  const auto count_email = [&](int depth, nlohmann::json::parse_event_t event,
                               nlohmann::json& parsed) {
    if (opens_nesting_past_bound(depth, event)) {
      // Returning false merely drops this value and parsing goes on, so the flag is what makes the
      // whole reply fail.
      too_deep = true;
      return false;  // not built
    }
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == "email") {
      ++email_keys;
    }
    return true;
  };
  const auto document = nlohmann::json::parse(body, count_email, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object() || email_keys > 1 || too_deep) {
    return std::nullopt;
  }
  VerifyResponse response;
  if (auto it = document.find("email"); it != document.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    response.email = it->get<std::string>();
  }
  return response;
}

Result<VerifyResponse> verify_key(const std::string& key, const HttpTimeouts& timeouts) {
  if (!api_key_fits_header(key)) return make_error(kUnsendableApiKey);
  const auto address = normalized_http_url(auth_me_address());
  if (!address) return make_error(kHttpBuilderError);
  CurlEasy curl = new_curl_easy();
  CurlHeaders headers;
  const std::string authorization = "Authorization: Bearer " + key;
  BoundedBody body(kAccountReplyMaxBytes);
  // set_get_options turns redirects on, so the option that turns them off has to come after it.
  if (!curl || !append_header(headers, authorization.c_str()) ||
      !set_get_options(curl.get(), *address, timeouts) ||
      // libcurl drops the key on a hop to another host, whose answer would then be taken as the
      // account's: a redirect is answered as it stands, as a status that is no success.
      curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, BoundedBody::collect) != CURLE_OK ||
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body) != CURLE_OK) {
    return make_error(kHttpBuilderError);
  }
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Status 0 means no response arrived. Once there is a status it is judged first, so an HTTP 500
  // whose body broke off is still reported as HTTP 500.
  if (code != CURLE_OK && (status == 0 || code == CURLE_TOO_MANY_REDIRECTS)) {
    return make_error(http_transfer_error(code, status, *address));
  }
  if (status < 200 || status > 299) {
    return make_error(fmt::format("Auth check failed: HTTP {}", http_status_text(status)));
  }
  // An oversized reply also ends the transfer with CURLE_WRITE_ERROR, so this check must precede
  // the general one for the message to name the size.
  if (body.over) {
    return make_error(
        fmt::format("Auth check failed: reply larger than {} KiB", kAccountReplyMaxBytes / 1024));
  }
  if (code != CURLE_OK) return make_error(http_transfer_error(code, status, *address));
  auto response = parse_verify_response(body.text);
  if (!response) return make_error(kHttpDecodeError);
  return std::move(*response);
}

// A refused key and an unreachable service look the same here: configured true, verified false,
// email null. The store access and the request both block the calling thread.
nlohmann::ordered_json account_status() {
  const auto key = read_api_key();
  if (!key) return status_json(false, false, std::nullopt);
  auto checked = verify_key(*key);
  if (!checked) return status_json(true, false, std::nullopt);
  return status_json(true, true, checked->email);
}

nlohmann::ordered_json auth_status() {
  return account_status();
}

// A key passed in is tried as it stands, even an empty one, and the store is then not read.
Result<nlohmann::ordered_json> verify_api_key(const std::optional<std::string>& api_key) {
  const std::optional<std::string> key = api_key ? api_key : read_api_key();
  if (!key) return make_error(kNoApiKey);
  auto checked = verify_key(*key);
  if (!checked) return std::move(checked).take_error();
  return status_json(true, true, checked->email);
}

// Trimming comes before the empty check, so blanks alone are refused. The key is stored before it
// is checked: one the service rejects stays stored and is reported with verified false.
Result<nlohmann::ordered_json> set_api_key(const std::string& api_key) {
  const std::string key(trim_white_space(api_key));
  if (key.empty()) return make_error(kEmptyApiKey);
  auto stored =
      runtime::await_result(runtime::spawn_blocking([key] { return store_api_key_task(key); }));
  if (!stored) return std::move(stored).take_error();
  return account_status();
}

Result<nlohmann::ordered_json> clear_api_key() {
  auto deleted =
      runtime::await_result(runtime::spawn_blocking([] { return delete_api_key_task(); }));
  if (!deleted) return std::move(deleted).take_error();
  return account_status();
}

std::string open_login() {
  return kLoginUrl;
}

}  // namespace talvora

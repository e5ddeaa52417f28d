/*
 * Checks the compiled-in constants and fills the configuration record from them. The character and
 * port helpers serve checked_url, which hands its text back unchanged or throws. make_app_config
 * runs only the URL check; the version is stored there as plain text and is parsed separately
 * through checked_version.
 */
#include "config/app_config.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>

#include "config/semver.h"
#include "config/window_definitions.h"

namespace talvora {
namespace {

bool valid_scheme(std::string_view s) {
  // The cast matters: isalpha and isalnum are undefined for negative char values, which bytes
  // above 127 can be.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

bool valid_port(std::string_view s) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && value <= 65535;
}

bool valid_host(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

SemVer checked_version(std::string_view text) {
  auto version = parse_semver(text);
  if (!version) throw std::runtime_error(fmt::format("invalid version `{}`", text));
  return *version;
}

std::string checked_url(std::string_view text) {
  const std::size_t sep = text.find("://");
  const bool scheme_ok = sep != std::string_view::npos && valid_scheme(text.substr(0, sep));
  std::string_view authority = scheme_ok ? text.substr(sep + 3) : std::string_view{};
  // Without any of these delimiters find_first_of returns npos and substr keeps the whole rest.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string_view host = authority;
  bool port_ok = true;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_ok = valid_port(authority.substr(colon + 1));
  }
  if (!scheme_ok || !port_ok || !valid_host(host)) {
    throw std::runtime_error(fmt::format("invalid URL `{}`", text));
  }
  return std::string(text);
}

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersionText);
  config.identifier = std::string(kIdentifier);
  config.windows = window_definitions();
  config.security = SecurityConfig{};  // no content security policy: pages are served without one
  config.build.dev_url = checked_url(kDevServerUrl);
  config.build.frontend_dist = "../dist";
  config.bundle.active = true;
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.with_global_api = false;
  return config;
}

}  // namespace talvora

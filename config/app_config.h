#pragma once
// The compiled-in configuration record and the checks applied to its constants.
#include <string_view>

#include "config/app_context.h"

namespace talvora {

inline constexpr std::string_view kProductName = "Talvora";
inline constexpr std::string_view kVersionText = "0.1.10";
inline constexpr std::string_view kIdentifier = "dev.talvora.app";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1422/";

// Throws std::runtime_error when the text is not a semantic version.
SemVer checked_version(std::string_view text);
// Throws std::runtime_error when the text is not an absolute URL with a host.
std::string checked_url(std::string_view text);

AppConfig make_app_config();

}  // namespace talvora

#pragma once
// Semantic version texts: major.minor.patch with an optional pre-release part and build metadata.
#include <optional>
#include <string_view>

#include "config/app_context.h"

namespace talvora {

std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace talvora

#pragma once
// The transcription service's JSON reply.
#include <optional>
#include <string_view>

#include "engine_cloud/engine_cloud.h"

namespace talvora {

// An object {"text", "language", "duration_ms"} (other keys skipped, none of the three twice) or
// the array [text, language?, duration_ms?], within `kCloudReplyMaxBytes`; none when the body is
// anything else.
std::optional<CloudResponse> parse_cloud_response(std::string_view body);

}  // namespace talvora

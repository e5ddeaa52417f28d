#pragma once
// The cloud engine: the recording posted as a WAV file to the transcription service.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace talvora {

struct CloudResponse {
  std::string text;
  std::optional<std::string> language;
  std::optional<std::int64_t> duration_ms;
};

// A service that accepts the upload and then sends nothing for this long would otherwise hold
// the dictation for ever; the reply itself may take as long as it keeps arriving.
inline constexpr std::chrono::seconds kCloudStallLimit{300};

Result<CloudResponse> transcribe_cloud(const std::vector<std::uint8_t>& wav_bytes,
                                       const std::string& cloud_language,
                                       std::chrono::seconds stall_limit = kCloudStallLimit);

}  // namespace talvora

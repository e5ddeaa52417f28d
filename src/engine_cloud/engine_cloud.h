#pragma once
// The cloud engine: the recording posted as a WAV file to the transcription service.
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

Result<CloudResponse> transcribe_cloud(const std::vector<std::uint8_t>& wav_bytes,
                                       const std::string& cloud_language);

}  // namespace talvora

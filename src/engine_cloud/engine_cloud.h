#pragma once
// The cloud engine: the recording posted as a WAV file to the transcription service.
#include <chrono>
#include <cstddef>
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

// A transcript is a few kilobytes; a reply past this is not one, and is not read further.
inline constexpr std::size_t kCloudReplyMaxBytes = 512 * 1024;
// An error reply's body goes into the notice the user reads; longer bodies are cut to this.
inline constexpr std::size_t kCloudErrorTextBytes = 256;

struct CloudLimits {
  // While the recording goes up, and while the reply comes, a service that takes or sends no byte
  // for this long would otherwise hold the dictation for ever. A slow upload that keeps moving
  // runs as long as it needs.
  std::chrono::milliseconds stall{std::chrono::seconds(300)};
  // Once the last byte of the recording has been sent, the reply must be complete within this:
  // a reply that keeps dripping defeats the stall watch.
  std::chrono::milliseconds reply_deadline{std::chrono::seconds(300)};
};

Result<CloudResponse> transcribe_cloud(const std::vector<std::uint8_t>& wav_bytes,
                                       const std::string& cloud_language,
                                       const CloudLimits& limits = {});

}  // namespace talvora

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
  // A service that accepts the upload and then sends nothing for this long would otherwise hold
  // the dictation for ever.
  std::chrono::milliseconds stall{std::chrono::seconds(300)};
  // A reply that keeps dripping defeats the stall watch, so the call as a whole ends at
  // `deadline_base` plus the upload's time at `slowest_upload` bytes per second.
  std::chrono::milliseconds deadline_base{std::chrono::seconds(300)};
  std::uint64_t slowest_upload = 16 * 1024;
};

// How long the whole call may take for an upload of `upload_bytes`.
std::chrono::milliseconds cloud_deadline(std::uint64_t upload_bytes, const CloudLimits& limits);

Result<CloudResponse> transcribe_cloud(const std::vector<std::uint8_t>& wav_bytes,
                                       const std::string& cloud_language,
                                       const CloudLimits& limits = {});

}  // namespace talvora

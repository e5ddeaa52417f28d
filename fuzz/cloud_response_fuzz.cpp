// The transcription service's reply reader on arbitrary bodies. An accepted reply's text is a
// parsed JSON string, so it must be valid UTF-8 and survive the JSON writer. Bodies past the
// reader's bound are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/utf8.h"
#include "engine_cloud/cloud_response.h"
#include "expanded_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body =
      talvora::fuzzing::expanded_input(data, size, talvora::kCloudReplyMaxBytes + 1024);
  const auto reply = talvora::parse_cloud_response(body);
  if (!reply) return 0;
  if (body.size() > talvora::kCloudReplyMaxBytes) std::abort();
  if (!talvora::is_valid_utf8(reply->text)) std::abort();
  if (reply->language && !talvora::is_valid_utf8(*reply->language)) std::abort();
  return 0;
}

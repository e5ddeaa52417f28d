// The account service's reply reader on arbitrary bodies: an accepted reply's e-mail is a parsed
// JSON string, valid UTF-8 that the status answer can carry. Bodies past the reader's bound are
// refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/auth.h"
#include "core/utf8.h"
#include "expanded_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body =
      talvora::fuzzing::expanded_input(data, size, talvora::kAccountReplyMaxBytes + 1024);
  const auto reply = talvora::parse_verify_response(body);
  if (reply && body.size() > talvora::kAccountReplyMaxBytes) std::abort();
  if (reply && reply->email && !talvora::is_valid_utf8(*reply->email)) std::abort();
  return 0;
}

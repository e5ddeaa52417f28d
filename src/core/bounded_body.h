#pragma once
// A reply body read into memory up to a bound. The other side decides how much it sends, so a
// body past what the reply can legitimately hold ends the transfer instead of filling memory.
#include <cstddef>
#include <string>

namespace talvora {

struct BoundedBody {
  explicit BoundedBody(std::size_t limit_bytes) : limit(limit_bytes) {}

  std::size_t limit;
  std::string text;   // at most `limit` bytes
  bool over = false;  // more than `limit` bytes arrived; `text` holds the first `limit`

  // A libcurl write callback; `target` is a BoundedBody. Past the limit it stops the transfer
  // (libcurl then ends it with CURLE_WRITE_ERROR).
  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* target);
};

}  // namespace talvora

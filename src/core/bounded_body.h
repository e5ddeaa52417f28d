#pragma once
// A reply body read into memory up to a bound. The other side decides how much it sends, so a
// body past what the reply can legitimately hold ends the transfer instead of filling memory.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace talvora {

// Replies are an object or array of values a level or two deep. Deeper nesting is refused while
// it is read: the parsed value would cost memory and time per level for nothing.
inline constexpr int kMaxReplyNesting = 64;

// For a parse callback: the event opens an object or array past `kMaxReplyNesting`.
inline bool opens_nesting_past_bound(int depth, nlohmann::json::parse_event_t event) {
  using Event = nlohmann::json::parse_event_t;
  return (event == Event::object_start || event == Event::array_start) && depth >= kMaxReplyNesting;
}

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

/*
 * Gathers a reply chunk by chunk; returning less than the chunk's length is what makes libcurl
 * abort.
 */
#include "core/bounded_body.h"

namespace talvora {

std::size_t BoundedBody::collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<BoundedBody*>(target);
  const std::size_t length = size * count;
  // Cannot wrap, as the text never outgrows the limit. With limit 10 and 8 bytes held, a chunk of
  // 5 adds 2.
  const std::size_t room = body->limit - body->text.size();
  if (length > room) {
    body->text.append(data, room);
    body->over = true;
    return 0;
  }
  body->text.append(data, length);
  return length;
}

}  // namespace talvora

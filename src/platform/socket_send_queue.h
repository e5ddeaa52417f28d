#pragma once
// How much a connected socket still holds of what was written to it.
#include <cstddef>
#include <optional>

namespace talvora::platform {

// Bytes written to the TCP socket `socket` that its peer has not acknowledged yet (sent or not):
// a client that has handed its whole request to the kernel is still uploading until this is 0.
// None when the socket cannot tell. Any thread.
std::optional<std::size_t> unacknowledged_bytes(int socket);

}  // namespace talvora::platform

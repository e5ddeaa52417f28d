/*
 * Asks the kernel for the socket's send queue size with one ioctl.
 */
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "platform/socket_send_queue.h"

namespace talvora::platform {

std::optional<std::size_t> unacknowledged_bytes(int socket) {
  int queued = 0;
  // Failure gives none, since 0 would mean everything was acknowledged.
  if (socket < 0 || ::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
  return static_cast<std::size_t>(queued);
}

}  // namespace talvora::platform

/*
 * Asks the X server, through the X-Resource extension, which process created a window, and gives
 * nothing when the extension is too old or a query fails.
 */
#include "platform/typing/window_process.h"

#include <X11/extensions/XRes.h>

namespace talvora::platform::typing {
namespace {

// The X-Resource extension gives client ids from its version 1.2.
bool server_gives_client_ids(Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XResQueryExtension(d, &event, &error)) return false;
  if (XResQueryVersion(d, &major, &minor) == 0) return false;
  // Version 2.0 passes on its major number alone; 1.1 does not.
  return major > 1 || (major == 1 && minor >= 2);
}

// Frees the list of ids on every way out of the lookup; copying is deleted because two owners
// would free it twice.
class ClientIds {
 public:
  ClientIds() = default;
  ~ClientIds() {
    if (values != nullptr) XResClientIdsDestroy(count, values);
  }
  ClientIds(const ClientIds&) = delete;
  ClientIds& operator=(const ClientIds&) = delete;

  long count = 0;
  XResClientIdValue* values = nullptr;
};

}  // namespace

std::optional<pid_t> window_process_id(Display* d, Window w) {
  if (!server_gives_client_ids(d)) return std::nullopt;
  // A client is named by any resource id it created.
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  ClientIds ids;
  if (XResQueryClientIds(d, 1, &spec, &ids.count, &ids.values) != Success) return std::nullopt;
  for (long i = 0; i < ids.count; ++i) {
    const pid_t pid = XResGetClientPid(&ids.values[i]);
    if (pid > 0) return pid;
  }
  return std::nullopt;
}

}  // namespace talvora::platform::typing

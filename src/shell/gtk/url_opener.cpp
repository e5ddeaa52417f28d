/*
 * Hands an address to GIO and turns a failed launch into an error Result.
 */
#include "shell/gtk/url_opener.h"

#include <gio/gio.h>

#include "core/glib_handles.h"

namespace talvora::shell {

Result<void> open_url(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    // GIO allocates the GError on failure and leaves freeing it to the caller.
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the address could not be opened");
  }
  return {};
}

}  // namespace talvora::shell

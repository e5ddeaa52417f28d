/*
 * Checks an address against a short list of prefixes and, when one matches, hands it to GIO's
 * default handler, turning a GError into a failed Result.
 */
#include "shell/url_opener.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "shell/glib_ptr.h"

namespace talvora::shell {

bool url_allowed(const std::string& url) {
  constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    if (std::string_view(url).substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

Result<void> open_url(const std::string& url) {
  if (!url_allowed(url)) return make_error("Not allowed to open url " + url);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the address could not be opened");
  }
  return {};
}

}  // namespace talvora::shell

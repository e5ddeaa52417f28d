/*
 * Creates libcurl easy handles and grows header lists without losing or doubly freeing them.
 */
#include "core/curl_handles.h"

#include <mutex>

namespace talvora {

CurlEasy new_curl_easy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

bool append_header(CurlHeaders& headers, const char* line) {
  curl_slist* extended = curl_slist_append(headers.get(), line);
  if (extended == nullptr) return false;
  // The old head is now part of the extended list, so it is let go without being freed.
  static_cast<void>(headers.release());
  headers.reset(extended);
  return true;
}

}  // namespace talvora

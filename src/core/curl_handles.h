#pragma once
// Owners of libcurl's handles, for every HTTP exchange of the program.
#include <curl/curl.h>

#include <memory>

namespace talvora {

struct CurlEasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringFree {
  void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeFree>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;
using CurlString = std::unique_ptr<char, CurlStringFree>;

// A new easy handle; libcurl's global state is set up once, before the first one. Null when
// libcurl cannot make one.
CurlEasy new_curl_easy();

// Appends a header line; the list stays owned by `headers`. False when out of memory.
bool append_header(CurlHeaders& headers, const char* line);

}  // namespace talvora

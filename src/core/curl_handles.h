#pragma once
// Owners of libcurl's handles, for every HTTP exchange of the program.
#include <curl/curl.h>

#include "core/owner.h"

namespace talvora {

using CurlEasy = Owner<CURL, curl_easy_cleanup>;
using CurlMime = Owner<curl_mime, curl_mime_free>;
using CurlHeaders = Owner<curl_slist, curl_slist_free_all>;
using CurlUrl = Owner<CURLU, curl_url_cleanup>;
using CurlString = Owner<char, curl_free>;

// A new easy handle; libcurl's global state is set up once, before the first one. Null when
// libcurl cannot make one.
CurlEasy new_curl_easy();

// Appends a header line; the list stays owned by `headers`. False when out of memory.
bool append_header(CurlHeaders& headers, const char* line);

}  // namespace talvora

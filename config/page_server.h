#pragma once
// Answers a web view's request for one of the application's own pages from the embedded files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"

namespace talvora {

struct ServedPage {
  int status = 200;
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

// `uri` is the whole requested address, origin included ("talvora://localhost/index.html").
ServedPage serve_page(const EmbeddedAssets& assets, std::string_view uri);

}  // namespace talvora

// The page-file server's path resolution on arbitrary request addresses, over a small set of
// embedded files. Every answer is one of those files with its type, or the 500 answer naming the
// path; no address reaches anything else. The first byte of an input picks the file set.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_server.h"

namespace {

struct Pages {
  std::map<std::string, std::vector<std::uint8_t>> compressed;
  std::map<std::string, std::string> plain;
  talvora::PageFileTable table;
  talvora::PageFileTable table_without_index;  // where nothing is left to fall back to
};

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                             &size, out.data())) {
    std::abort();
  }
  out.resize(size);
  return out;
}

const Pages& pages() {
  static const Pages* built = [] {
    auto* p = new Pages;
    for (const char* key : {"/index.html", "/overlay.html", "/assets/app-1a2b.js",
                            "/assets/styles-3c4d.css", "/docs/index.html", "/logo.svg"}) {
      p->plain[key] = std::string("contents of ") + key;
      p->compressed[key] = compress(p->plain[key]);
    }
    for (const auto& [key, bytes] : p->compressed) {
      p->table.push_back({key, bytes});
      if (key != "/index.html") p->table_without_index.push_back({key, bytes});
    }
    return p;
  }();
  return *built;
}

std::string_view expected_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const talvora::EmbeddedAssets with_index(pages().table, {});
  static const talvora::EmbeddedAssets without_index(pages().table_without_index, {});
  if (size == 0) return 0;
  // The first byte picks the file set, the rest is the address.
  const auto& assets = (data[0] & 1) != 0 ? without_index : with_index;
  const std::string_view uri(reinterpret_cast<const char*>(data + 1), size - 1);
  const talvora::ServedPage page = talvora::serve_page(assets, uri);
  const std::string body(page.body.begin(), page.body.end());
  if (page.status == 500) {
    if (page.mime_type != "text/plain" || !body.starts_with("asset not found: ")) std::abort();
    return 0;
  }
  if (page.status != 200) std::abort();
  for (const auto& [key, text] : pages().plain) {
    if (text == body) {
      if (page.mime_type != expected_type(key)) std::abort();
      return 0;
    }
  }
  std::abort();
}

/*
 * Turns a requested address into candidate keys and answers with the first embedded file that
 * exists and decodes. The address loses its origin, then its query and fragment, and only then are
 * escapes decoded, so an encoded '?' stays part of the path. An unknown path ends at the index
 * page, which leaves status 500 for the case where that page cannot be had either.
 */
#include "config/page_server.h"

#include <optional>

namespace talvora {
namespace {

std::string_view strip_origin(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return uri;
  const std::string_view rest = uri.substr(scheme_end + 3);
  const std::size_t path_start = rest.find_first_of("/?#");
  return path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that does not start a valid escape stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, so the result is not decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The key of a relative path: its parts rooted at "/" and joined by "/"; '\' separates too.
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty and "." parts vanish, so "a//./b" becomes "/a/b"; ".." is not resolved and stays in
    // the key.
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string_view mime_type_of(std::string_view key) {
  const auto ends_with = [&](std::string_view ext) {
    return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
  };
  if (ends_with(".html")) return "text/html";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

ServedPage serve_page(const EmbeddedAssets& assets, std::string_view uri) {
  std::string_view raw = strip_origin(uri);
  raw = raw.substr(0, raw.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // For "settings" the order is "/settings", "/settings.html", "/settings/index.html",
  // "/index.html".
  for (const std::string& candidate : {asset_key(path), asset_key(path + ".html"),
                                       asset_key(path + "/index.html"), asset_key("index.html")}) {
    if (auto body = assets.get(candidate)) {
      // The type follows the key that was found, not the address: "settings" answered by
      // "/settings.html" is text/html.
      return ServedPage{200, std::string(mime_type_of(candidate)), std::move(*body)};
    }
  }
  const std::string message = "asset not found: " + path;
  return ServedPage{500, "text/plain", std::vector<std::uint8_t>(message.begin(), message.end())};
}

}  // namespace talvora

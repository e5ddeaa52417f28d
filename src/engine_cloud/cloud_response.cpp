#include "engine_cloud/cloud_response.h"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/bounded_body.h"

namespace talvora {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> kFields{"text", "language", "duration_ms"};

bool is_field(std::string_view key) {
  for (const auto field : kFields) {
    if (field == key) return true;
  }
  return false;
}

bool read_text(const json& value, CloudResponse& out) {
  if (!value.is_string()) return false;
  out.text = value.get<std::string>();
  return true;
}

bool read_language(const json& value, CloudResponse& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out.language = value.get<std::string>();
  return true;
}

// Only an integer literal in the signed 64-bit range: 1.5, 1e3 and 2^63 are refused.
bool read_duration(const json& value, CloudResponse& out) {
  if (value.is_null()) return true;
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out.duration_ms = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out.duration_ms = static_cast<std::int64_t>(unsigned_value);
    return true;
  }
  return false;
}

std::optional<CloudResponse> from_object(const json& object) {
  CloudResponse out;
  const auto text = object.find("text");
  if (text == object.end() || !read_text(*text, out)) return std::nullopt;
  const auto language = object.find("language");
  if (language != object.end() && !read_language(*language, out)) return std::nullopt;
  const auto duration = object.find("duration_ms");
  if (duration != object.end() && !read_duration(*duration, out)) return std::nullopt;
  return out;
}

std::optional<CloudResponse> from_array(const json& array) {
  if (array.empty() || array.size() > 3) return std::nullopt;
  CloudResponse out;
  if (!read_text(array[0], out)) return std::nullopt;
  if (array.size() > 1 && !read_language(array[1], out)) return std::nullopt;
  if (array.size() > 2 && !read_duration(array[2], out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<CloudResponse> parse_cloud_response(std::string_view body) {
  // The transport stops reading at this bound; the reader holds to it on its own as well.
  if (body.size() > kCloudReplyMaxBytes) return std::nullopt;
  // The JSON reader would skip a byte-order mark; the service's replies never carry one.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool duplicate = false;
  bool too_deep = false;
  std::set<std::string> seen;
  // The parsed object keeps one value per key, so repeats are caught while parsing.
  auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (opens_nesting_past_bound(depth, event)) {
      too_deep = true;
      return false;  // not built
    }
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_field(key) && !seen.insert(key).second) duplicate = true;
    }
    return true;
  };
  const json parsed = json::parse(body, watch_keys, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || duplicate || too_deep) return std::nullopt;
  if (parsed.is_object()) return from_object(parsed);
  if (parsed.is_array()) return from_array(parsed);
  return std::nullopt;
}

}  // namespace talvora

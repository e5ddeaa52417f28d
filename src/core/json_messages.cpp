/*
 * Builds the fixed wording of decoding errors. describe names the value that was found, and its
 * text is meant to be passed as `found` to invalid_type or invalid_value. Floats and strings go
 * through format_float and quote_string, so numbers keep a decimal point and control characters
 * become visible escapes.
 */
#include "core/json_messages.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace talvora::json_messages {
namespace {

// A template because json and ordered_json are distinct types that share the value_t enumeration;
// the two describe overloads forward to it.
template <class Json>
std::string describe_any(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.template get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(value.template get<double>()));
    case nlohmann::json::value_t::string:
      return "string " + quote_string(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Binary values end up here, and so does a discarded value.
    default:
      return "bytes";
  }
}

}  // namespace

std::string describe(const nlohmann::json& value) {
  return describe_any(value);
}
std::string describe(const nlohmann::ordered_json& value) {
  return describe_any(value);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}

// Not-a-number and the infinities return early, or they would gain a ".0" below. Fixed notation
// without a precision gives the shortest digits that read back as the same double: 5.0 prints as
// "5" and becomes "5.0", 2.5 stays "2.5", and 1e21 is written out as 1 with 21 zeros and ".0".
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the largest double has 309 digits, and the smallest ones need over
  // 320 decimals.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : fmt::format("{}", value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string quote_string(std::string_view text) {
  std::string out = "\"";
  // The bytes must be unsigned: as negative chars, those of multi-byte UTF-8 characters would pass
  // the `c < 0x20` test and be escaped instead of copied.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace talvora::json_messages

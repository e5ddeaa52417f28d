#pragma once
// The decoder messages that reach the pages inside argument errors. Their wording is fixed:
// pages show them as they stand.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace talvora::json_messages {

// "null", "boolean `true`", "integer `5`", "floating point `2.5`", "string \"x\"", "sequence",
// "map".
std::string describe(const nlohmann::json& value);
std::string describe(const nlohmann::ordered_json& value);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);

// A floating-point number as the decoder prints it: shortest round-trip digits, never an
// exponent, and ".0" when it would otherwise read as an integer.
std::string format_float(double value);

// The quoted, escaped form of a string inside "string {}".
std::string quote_string(std::string_view text);

}  // namespace talvora::json_messages

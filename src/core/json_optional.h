#pragma once
// An optional text as JSON: the string, or null when absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace talvora {

inline nlohmann::ordered_json json_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace talvora

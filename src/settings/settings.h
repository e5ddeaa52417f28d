#pragma once
// The user's settings record, its defaults, its compact JSON form and its two readers.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora {

struct Settings {
  std::string engine = "local";
  std::string local_model = "ggml-base.en";
  std::string cloud_language = "auto";
  std::string hotkey_mode = "ptt";
  std::string hotkey_binding = "Alt+Space";
  std::optional<std::string> input_device;
  bool auto_inject = true;
  bool play_sounds = false;
  bool launch_at_login = false;
  std::string overlay_position = "bottom";

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

nlohmann::ordered_json settings_to_json(const Settings& settings);
// The compact text kept in the settings row.
std::string settings_to_text(const Settings& settings);

// The page argument: members in ascending key order, messages as the page sees them.
Result<Settings> settings_from_value(const nlohmann::json& value);
// The stored row: exactly one JSON value, members in document order, repeated fields refused.
Result<Settings> settings_from_text(std::string_view text);

}  // namespace talvora

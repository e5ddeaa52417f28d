#include "settings/settings.h"

#include <array>
#include <set>

#include "core/json_messages.h"

namespace talvora {
namespace {

namespace msg = json_messages;

enum class FieldKind { Text, OptionalText, Flag };

struct Field {
  std::string_view key;
  FieldKind kind;
};

constexpr std::array<Field, 10> kFields{{
    {"engine", FieldKind::Text},
    {"localModel", FieldKind::Text},
    {"cloudLanguage", FieldKind::Text},
    {"hotkeyMode", FieldKind::Text},
    {"hotkeyBinding", FieldKind::Text},
    {"inputDevice", FieldKind::OptionalText},
    {"autoInject", FieldKind::Flag},
    {"playSounds", FieldKind::Flag},
    {"launchAtLogin", FieldKind::Flag},
    {"overlayPosition", FieldKind::Text},
}};
constexpr std::size_t kInputDeviceIndex = 5;

int field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

std::string* text_slot(Settings& s, std::size_t index) {
  switch (index) {
    case 0: return &s.engine;
    case 1: return &s.local_model;
    case 2: return &s.cloud_language;
    case 3: return &s.hotkey_mode;
    case 4: return &s.hotkey_binding;
    case 9: return &s.overlay_position;
    default: return nullptr;
  }
}

bool* flag_slot(Settings& s, std::size_t index) {
  switch (index) {
    case 6: return &s.auto_inject;
    case 7: return &s.play_sounds;
    case 8: return &s.launch_at_login;
    default: return nullptr;
  }
}

// Sets one field from a JSON value of the field's type, or gives the type refusal.
template <class Json>
Result<void> take_field(Settings& s, std::size_t index, const Json& value) {
  switch (kFields[index].kind) {
    case FieldKind::Text:
      if (!value.is_string()) return make_error(msg::invalid_type(msg::describe(value), "a string"));
      *text_slot(s, index) = value.template get<std::string>();
      return {};
    case FieldKind::OptionalText:
      if (value.is_null()) {
        s.input_device.reset();
        return {};
      }
      if (!value.is_string()) return make_error(msg::invalid_type(msg::describe(value), "a string"));
      s.input_device = value.template get<std::string>();
      return {};
    case FieldKind::Flag:
      if (!value.is_boolean()) {
        return make_error(msg::invalid_type(msg::describe(value), "a boolean"));
      }
      *flag_slot(s, index) = value.template get<bool>();
      return {};
  }
  return {};
}

template <class Json>
Result<Settings> from_object(const Json& object) {
  Settings s;
  std::array<bool, 10> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const int index = field_index(it.key());
    if (index < 0) continue;
    if (auto taken = take_field(s, static_cast<std::size_t>(index), it.value()); !taken) {
      return std::move(taken).take_error();
    }
    seen[static_cast<std::size_t>(index)] = true;
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i != kInputDeviceIndex && !seen[i]) return make_error(msg::missing_field(kFields[i].key));
  }
  return s;
}

template <class Json>
Result<Settings> from_array(const Json& array) {
  Settings s;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i >= array.size()) {
      return make_error(msg::invalid_length(i, "struct Settings with 10 elements"));
    }
    if (auto taken = take_field(s, i, array[i]); !taken) return std::move(taken).take_error();
  }
  if (array.size() > kFields.size()) {
    return make_error(msg::invalid_length(array.size(), "fewer elements in array"));
  }
  return s;
}

template <class Json>
Result<Settings> from_json(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return make_error(msg::invalid_type(msg::describe(value), "struct Settings"));
}

}  // namespace

Settings default_settings() { return Settings{}; }

nlohmann::ordered_json settings_to_json(const Settings& s) {
  nlohmann::ordered_json out;
  out["engine"] = s.engine;
  out["localModel"] = s.local_model;
  out["cloudLanguage"] = s.cloud_language;
  out["hotkeyMode"] = s.hotkey_mode;
  out["hotkeyBinding"] = s.hotkey_binding;
  out["inputDevice"] = s.input_device ? nlohmann::ordered_json(*s.input_device) : nullptr;
  out["autoInject"] = s.auto_inject;
  out["playSounds"] = s.play_sounds;
  out["launchAtLogin"] = s.launch_at_login;
  out["overlayPosition"] = s.overlay_position;
  return out;
}

std::string settings_to_text(const Settings& s) {
  return settings_to_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<Settings> settings_from_value(const nlohmann::json& value) { return from_json(value); }

Result<Settings> settings_from_text(std::string_view text) {
  bool duplicate = false;
  std::string duplicate_key;
  std::set<std::string> seen;
  // Repeated field names must be caught while parsing: the parsed object keeps only one.
  auto watch_keys = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                        nlohmann::ordered_json& parsed) {
    if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (field_index(key) >= 0 && !seen.insert(key).second) {
        duplicate = true;
        duplicate_key = key;
      }
    }
    return true;
  };
  auto parsed = nlohmann::ordered_json::parse(text, watch_keys, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return make_error("invalid JSON");
  if (duplicate) return make_error(msg::duplicate_field(duplicate_key));
  return from_json(parsed);
}

}  // namespace talvora

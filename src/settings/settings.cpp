/*
 * Turns the settings record into JSON and back. Both readers end in from_json, where the shared
 * record reader checks the value against kFields and hands over fields by index, and kSlots says
 * which member takes the value at that index. The writer spells out the same keys by hand, so a
 * new setting has to be added to kFields, kSlots and settings_to_json together.
 */
#include "settings/settings.h"

#include <array>
#include <set>

#include "core/json_messages.h"
#include "core/json_optional.h"
#include "core/record_reader.h"

namespace talvora {
namespace {

namespace msg = json_messages;

constexpr std::array<FieldSpec, 10> kFields{{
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
constexpr RecordShape kSettingsShape{"struct Settings", kFields};

bool is_field(std::string_view key) {
  for (const auto& field : kFields) {
    if (field.key == key) return true;
  }
  return false;
}

// Slot i receives the value of kFields[i], so the two lists must keep the same order: index 5 is
// inputDevice and lands in input_device. Swapping two text members would still compile and would
// mix up their values.
constexpr std::array<FieldSlot<Settings>, 10> kSlots{
    &Settings::engine,           &Settings::local_model,    &Settings::cloud_language,
    &Settings::hotkey_mode,      &Settings::hotkey_binding, &Settings::input_device,
    &Settings::auto_inject,      &Settings::play_sounds,    &Settings::launch_at_login,
    &Settings::overlay_position,
};

template <class Json>
Result<Settings> from_json(const Json& value) {
  Settings s;
  auto read = read_record(value, kSettingsShape, [&](std::size_t index, FieldValue field) {
    store_field(s, kSlots, index, std::move(field));
  });
  if (!read) return std::move(read).take_error();
  return s;
}

}  // namespace

Settings default_settings() {
  return Settings{};
}

nlohmann::ordered_json settings_to_json(const Settings& s) {
  nlohmann::ordered_json out;
  out["engine"] = s.engine;
  out["localModel"] = s.local_model;
  out["cloudLanguage"] = s.cloud_language;
  out["hotkeyMode"] = s.hotkey_mode;
  out["hotkeyBinding"] = s.hotkey_binding;
  out["inputDevice"] = json_or_null(s.input_device);
  out["autoInject"] = s.auto_inject;
  out["playSounds"] = s.play_sounds;
  out["launchAtLogin"] = s.launch_at_login;
  out["overlayPosition"] = s.overlay_position;
  return out;
}

std::string settings_to_text(const Settings& s) {
  // Indent -1 keeps the text on one line. With the replace handler, invalid UTF-8 in a setting
  // becomes U+FFFD; the default handler would throw here.
  return settings_to_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<Settings> settings_from_value(const nlohmann::json& value) {
  return from_json(value);
}

Result<Settings> settings_from_text(std::string_view text) {
  bool duplicate = false;
  std::string duplicate_key;
  std::set<std::string> seen;
  // Repeated field names must be caught while parsing: the parsed object keeps only one.
  auto watch_keys = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                        nlohmann::ordered_json& parsed) {
    // Depth 1 means a key of the outermost object, so a nested key that happens to be called
    // "engine" is not counted.
    if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_field(key) && !seen.insert(key).second) {
        duplicate = true;
        duplicate_key = key;
      }
    }
    // Returning false would drop the key's value from the parsed result.
    return true;
  };
  auto parsed = nlohmann::ordered_json::parse(text, watch_keys, /*allow_exceptions=*/false);
  // Checked before the duplicate flag, so broken text that also repeats a field is reported as
  // invalid JSON.
  if (parsed.is_discarded()) return make_error("invalid JSON");
  if (duplicate) return make_error(msg::duplicate_field(duplicate_key));
  return from_json(parsed);
}

}  // namespace talvora

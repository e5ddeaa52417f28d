/*
 * Looks up one argument at a time in a call's JSON payload and turns it into a C++ value, or into
 * an Error that names the key and the command. The public readers start from required or optional,
 * which settle whether the value is there, and then check its JSON type themselves. The pointers
 * handed between them point into the call's own JSON, so the call must outlive the reader.
 */
#include "lib/command_args.h"

#include <fmt/format.h>

#include "core/json_messages.h"

namespace talvora {

namespace msg = json_messages;

Error CommandArgs::refuse(std::string_view key, std::string_view message) const {
  return make_error(
      fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, message));
}

Result<const nlohmann::json*> CommandArgs::required(std::string_view key) const {
  auto value = optional(key);
  if (!value) return value;
  // optional() folds a missing key and an explicit null into one null pointer, so the payload is
  // looked at again to tell them apart: the first is a missing key, the second a wrong type.
  if (*value == nullptr) {
    const auto& args = call_.args.json;
    const bool present = args.is_object() && args.contains(key);
    if (!present) {
      return refuse(key, fmt::format("command {} missing required key {}", call_.name, key));
    }
    return &args.at(std::string(key));  // an explicit null: the reader refuses it by type
  }
  return value;
}

Result<const nlohmann::json*> CommandArgs::optional(std::string_view key) const {
  if (call_.args.raw_bytes) {
    return refuse(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                   "bytes payload",
                                   call_.name, key));
  }
  const auto& args = call_.args.json;
  // A payload that is not an object counts as having no keys: optional readers give an empty
  // value, required ones report the key as missing.
  if (!args.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

Result<std::string> CommandArgs::string(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string()) {
    return refuse(key, msg::invalid_type(msg::describe(**value), "a string"));
  }
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  auto value = optional(key);
  if (!value) return std::move(value).take_error();
  if (*value == nullptr) return std::optional<std::string>();
  if (!(*value)->is_string()) {
    return refuse(key, msg::invalid_type(msg::describe(**value), "a string"));
  }
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_boolean()) {
    return refuse(key, msg::invalid_type(msg::describe(**value), "a boolean"));
  }
  return (*value)->get<bool>();
}

Result<std::optional<std::int64_t>> CommandArgs::optional_i64(std::string_view key) const {
  auto value = optional(key);
  if (!value) return std::move(value).take_error();
  const nlohmann::json* v = *value;
  if (v == nullptr) return std::optional<std::int64_t>();
  // is_number_integer() is also true for unsigned numbers, hence the second test. Parsed text
  // stores -5 as signed and 5 as unsigned, so 5 takes the next branch, where 9223372036854775808
  // is refused as one past INT64_MAX.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    return std::optional<std::int64_t>(v->get<std::int64_t>());
  }
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) {
      return refuse(key, msg::invalid_value(msg::describe(*v), "i64"));
    }
    return std::optional<std::int64_t>(static_cast<std::int64_t>(n));
  }
  return refuse(key, msg::invalid_type(msg::describe(*v), "i64"));
}

}  // namespace talvora

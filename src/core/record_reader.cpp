/*
 * Reads a JSON object or array into a record described by a RecordShape. read_record passes both
 * JSON types to read_any, which picks read_object for members found by key or read_array for
 * elements taken by position. Each value is checked by read_field and handed to the caller's
 * `store` with its field index. Storing happens along the way, so after an error some fields may
 * already have been stored.
 */
#include "core/record_reader.h"

#include <fmt/format.h>

#include <vector>

#include "core/json_messages.h"

namespace talvora {
namespace {

namespace msg = json_messages;

// An OptionalText value is passed on as an optional whether it is null or text, so it stays
// distinct from a Text field.
template <class Json>
Result<FieldValue> read_field(FieldKind kind, const Json& value) {
  switch (kind) {
    case FieldKind::Text:
      if (!value.is_string())
        return make_error(msg::invalid_type(msg::describe(value), "a string"));
      return FieldValue(value.template get<std::string>());
    case FieldKind::OptionalText:
      if (value.is_null()) return FieldValue(std::optional<std::string>());
      if (!value.is_string())
        return make_error(msg::invalid_type(msg::describe(value), "a string"));
      return FieldValue(std::optional<std::string>(value.template get<std::string>()));
    case FieldKind::Flag:
      if (!value.is_boolean()) {
        return make_error(msg::invalid_type(msg::describe(value), "a boolean"));
      }
      return FieldValue(value.template get<bool>());
  }
  // Reached only when `kind` matches none of the cases above.
  return make_error("unknown field kind");
}

std::optional<std::size_t> field_index(const RecordShape& shape, std::string_view key) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].key == key) return i;
  }
  return std::nullopt;
}

// Members are read in the object's own order: sorted by key for json, insertion order for
// ordered_json. With two bad members, that order decides which error is reported.
template <class Json>
Result<void> read_object(const Json& object, const RecordShape& shape, const FieldStore& store) {
  std::vector<bool> seen(shape.fields.size(), false);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto index = field_index(shape, it.key());
    if (!index) continue;  // members the record does not know are ignored
    auto read = read_field(shape.fields[*index].kind, it.value());
    if (!read) return std::move(read).take_error();
    store(*index, std::move(read).value());
    seen[*index] = true;
  }
  // Missing fields are looked for only after the members present have been read, so a wrong type
  // is reported ahead of a missing field. An absent OptionalText field is no error, and `store` is
  // not called for it.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].kind != FieldKind::OptionalText) {
      return make_error(msg::missing_field(shape.fields[i].key));
    }
  }
  return {};
}

// Position i fills field i, and an OptionalText field must be present here, if only as null. With
// 3 fields and 2 elements, both elements are read and stored before the length error, so a wrong
// type among them is reported instead.
template <class Json>
Result<void> read_array(const Json& array, const RecordShape& shape, const FieldStore& store) {
  const std::size_t count = shape.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= array.size()) {
      return make_error(msg::invalid_length(
          array.size(), fmt::format("{} with {} elements", shape.type_name, count)));
    }
    auto read = read_field(shape.fields[i].kind, array[i]);
    if (!read) return std::move(read).take_error();
    store(i, std::move(read).value());
  }
  // Extra elements are refused, unlike unknown object members, but only after every field has been
  // stored.
  if (array.size() > count) {
    return make_error(msg::invalid_length(array.size(), "fewer elements in array"));
  }
  return {};
}

template <class Json>
Result<void> read_any(const Json& value, const RecordShape& shape, const FieldStore& store) {
  if (value.is_object()) return read_object(value, shape, store);
  if (value.is_array()) return read_array(value, shape, store);
  return make_error(msg::invalid_type(msg::describe(value), shape.type_name));
}

}  // namespace

Result<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                         const FieldStore& store) {
  return read_any(value, shape, store);
}

Result<void> read_record(const nlohmann::ordered_json& value, const RecordShape& shape,
                         const FieldStore& store) {
  return read_any(value, shape, store);
}

}  // namespace talvora

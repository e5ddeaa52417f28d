#pragma once
// Reads a flat record of text and flag fields from a JSON object or array, with the decoder
// messages the pages see: an object's members are examined in its own member order and the first
// mistyped one wins before any missing field is named; an array holds the fields in declared
// order and its length is judged after the types of the elements it has.
#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/result.h"

namespace talvora {

enum class FieldKind { Text, OptionalText, Flag };

struct FieldSpec {
  std::string_view key;
  FieldKind kind;  // an OptionalText member may be missing from an object (it reads as absent)
};

using FieldValue = std::variant<std::string, std::optional<std::string>, bool>;

struct RecordShape {
  std::string_view type_name;  // "struct Settings" and friends
  std::span<const FieldSpec> fields;
};

// Hands each field read to `store` with its index in `shape.fields`.
using FieldStore = std::function<void(std::size_t index, FieldValue value)>;

Result<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                         const FieldStore& store);
Result<void> read_record(const nlohmann::ordered_json& value, const RecordShape& shape,
                         const FieldStore& store);

// Where each field of a record goes, in the order of its `FieldSpec`s.
template <class Record>
using FieldSlot =
    std::variant<std::string Record::*, std::optional<std::string> Record::*, bool Record::*>;

template <class Record, std::size_t N>
void store_field(Record& record, const std::array<FieldSlot<Record>, N>& slots, std::size_t index,
                 FieldValue value) {
  std::visit(
      [&](auto member) {
        using Member = std::remove_reference_t<decltype(record.*member)>;
        record.*member = std::get<Member>(std::move(value));
      },
      slots[index]);
}

}  // namespace talvora

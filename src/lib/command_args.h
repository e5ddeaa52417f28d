#pragma once
// Reads a command's page arguments by key, with the refusal texts the pages receive.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/command_call.h"

namespace talvora {

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;

  // A required argument read by a record's own reader; its message is passed on.
  template <class T>
  Result<T> record(std::string_view key,
                   const std::function<Result<T>(const nlohmann::json&)>& reader) const {
    auto value = required(key);
    if (!value) return std::move(value).take_error();
    auto read = reader(**value);
    if (!read) return refuse(key, read.error());
    return read;
  }

 private:
  Result<const nlohmann::json*> required(std::string_view key) const;
  // Null when the argument is absent (missing key or JSON null).
  Result<const nlohmann::json*> optional(std::string_view key) const;
  Error refuse(std::string_view key, std::string_view message) const;

  const CommandCall& call_;
};

}  // namespace talvora

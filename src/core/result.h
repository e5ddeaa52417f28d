/*
 * Functions return either a value or `make_error(...)`, both converting implicitly to a Result;
 * callers test `ok()` before reading, and can pass a failure on as a Result of another type
 * through `take_error()`.
 */
#pragma once
// Errors travel as values carrying the exact text the user sees.
#include <string>
#include <utility>
#include <variant>

namespace talvora {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  // Tests success, not the value: a Result<bool> holding false still converts to true.
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access on a failed result, so check `ok()` first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Empty on success, where the general template's `error()` throws instead.
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  // Separate from the text, so a failure with an empty message still counts as one.
  bool failed_ = false;
};

}  // namespace talvora

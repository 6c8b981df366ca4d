// Errors as values: every fallible function returns Result<T>, which holds
// either the value or one human-readable UTF-8 message. Messages travel up
// unchanged; a stage adds its prefix at most once, where it adds meaning.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ovlix {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const std::string& message() const { return std::get<1>(state_).message; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return error_.message; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

// Prefixes a message with a stage name: "stage: message".
inline Error with_prefix(const char* stage, const std::string& message) {
  return Error{std::string(stage) + ": " + message};
}

}  // namespace ovlix

// Evaluates a Result expression; on error returns the error from the caller.
#define OVLIX_CONCAT_INNER(a, b) a##b
#define OVLIX_CONCAT(a, b) OVLIX_CONCAT_INNER(a, b)
#define OVLIX_TRY_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                          \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  lhs = std::move(tmp).value()
#define OVLIX_TRY_ASSIGN(lhs, expr) \
  OVLIX_TRY_ASSIGN_IMPL(OVLIX_CONCAT(ovlix_try_, __LINE__), lhs, expr)
#define OVLIX_TRY(expr)                                 \
  do {                                                  \
    auto ovlix_try_status = (expr);                     \
    if (!ovlix_try_status.ok()) return std::move(ovlix_try_status).take_error(); \
  } while (0)

#pragma once

// Errors are values: an operation returns a Result<T> (a T or an Error), or a
// Status (success or an Error), and its caller checks it.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tovrik::util {

/// A failure: a message and, for a wrapped failure, the cause it came from.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  /// "phrase: cause", keeping the cause for callers that test it.
  static Error Wrap(std::string_view phrase, Error cause);

  /// "op path: reason" from an errno value, the reason in lower case
  /// ("open /etc/tovrik/tovrik.conf: permission denied"); a path that holds
  /// control characters is quoted with escapes (util::Printable).
  static Error System(std::string_view op, std::string_view path, int errnum);

  /// The bare reason of an errno value in lower case ("permission denied").
  static std::string Reason(int errnum);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  /// The errno value behind a system failure, or 0; wrapping keeps it.
  int code() const { return code_; }
  Error& WithCode(int code) {
    code_ = code;
    return *this;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int code_ = 0;
};

/// A value of type T or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

/// Success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::make_shared<const Error>(std::move(error))) {}  // NOLINT

  bool ok() const { return error_ == nullptr; }
  const Error& error() const { return *error_; }

 private:
  std::shared_ptr<const Error> error_;
};

using Status = Result<void>;

/// The success of an operation that gives no value.
inline Status Ok() { return {}; }

}  // namespace tovrik::util

#pragma once

// Errors are values: an operation returns a Result<T> (a T or an Error), or a
// Status (success or an Error), and its caller checks it. Every file includes
// this header, so it includes no more than its declarations need.

#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovrik::util {

/// A failure: a message and, for a wrapped failure, the cause it came from.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(const Error& other);
  Error(Error&& other) noexcept
      : message_(std::move(other.message_)), cause_(other.cause_), code_(other.code_) {
    other.cause_ = nullptr;
  }
  Error& operator=(const Error& other);
  Error& operator=(Error&& other) noexcept;
  ~Error();

  /// "phrase: cause", keeping the cause for callers that test it.
  static Error Wrap(std::string_view phrase, Error cause);

  /// "op path: reason" from an errno value, the reason in lower case
  /// ("open /etc/tovrik/tovrik.conf: permission denied"); a path that holds
  /// control characters is quoted with escapes (util::Printable).
  static Error System(std::string_view op, std::string_view path, int errnum);

  /// The bare reason of an errno value in lower case ("permission denied").
  static std::string Reason(int errnum);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_; }
  /// The errno value behind a system failure, or 0; wrapping keeps it.
  int code() const { return code_; }
  Error& WithCode(int code) {
    code_ = code;
    return *this;
  }

 private:
  std::string message_;
  const Error* cause_ = nullptr;  // owned; copied with the error
  int code_ = 0;
};

namespace detail {
/// Stops the program: a Result was read as what it does not hold.
[[noreturn]] void WrongAlternative(bool wantedValue);
}  // namespace detail

/// A value of type T or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT(google-explicit-constructor)
  Result(Error error)
      : error_(std::move(error)), ok_(false) {}  // NOLINT(google-explicit-constructor)
  Result(const Result& other) requires std::is_copy_constructible_v<T> : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) Error(other.error_);
    }
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) Error(std::move(other.error_));
    }
  }
  Result& operator=(const Result& other) requires std::is_copy_constructible_v<T> {
    if (this != &other) {
      Result copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      Destroy();
      ok_ = other.ok_;
      if (ok_) {
        new (&value_) T(std::move(other.value_));
      } else {
        new (&error_) Error(std::move(other.error_));
      }
    }
    return *this;
  }
  ~Result() { Destroy(); }

  bool ok() const { return ok_; }
  T& value() {
    if (!ok_) detail::WrongAlternative(true);
    return value_;
  }
  const T& value() const {
    if (!ok_) detail::WrongAlternative(true);
    return value_;
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const {
    if (ok_) detail::WrongAlternative(false);
    return error_;
  }

 private:
  void Destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

/// Success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  // Explicit, so that success has one spelling: Ok().
  explicit Result() = default;
  Result(Error error) : error_(new Error(std::move(error))) {}  // NOLINT
  Result(const Result& other) : error_(other.error_ ? new Error(*other.error_) : nullptr) {}
  Result(Result&& other) noexcept : error_(other.error_) { other.error_ = nullptr; }
  Result& operator=(Result other) noexcept {
    std::swap(error_, other.error_);
    return *this;
  }
  ~Result() { delete error_; }

  bool ok() const { return error_ == nullptr; }
  const Error& error() const {
    if (error_ == nullptr) detail::WrongAlternative(false);
    return *error_;
  }

 private:
  const Error* error_ = nullptr;  // owned; none on success
};

using Status = Result<void>;

/// The success of an operation that gives no value.
inline Status Ok() { return Status(); }

}  // namespace tovrik::util

/*
 * Implements an error that owns its cause through a raw pointer, so causes form a chain with one
 * owner per link. Copying duplicates the whole chain, moving hands it over, and deleting the head
 * frees the rest. System starts a chain from an errno value and Wrap adds a link in front.
 */
#include "util/error.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/quote.h"

namespace tovrik::util {

Error::Error(const Error& other)
    : message_(other.message_),
      cause_(other.cause_ == nullptr ? nullptr : new Error(*other.cause_)),
      code_(other.code_) {}

Error& Error::operator=(const Error& other) {
  // The copy is complete before anything here changes, so a failed allocation leaves this error as
  // it was.
  if (this != &other) *this = Error(other);
  return *this;
}

Error& Error::operator=(Error&& other) noexcept {
  if (this != &other) {
    message_ = std::move(other.message_);
    delete cause_;
    cause_ = other.cause_;
    other.cause_ = nullptr;
    code_ = other.code_;
  }
  return *this;
}

Error::~Error() { delete cause_; }

void detail::WrongAlternative(bool wantedValue) {
  std::fputs(wantedValue ? "tovrik: the value of a failed result was read\n"
                         : "tovrik: the error of a successful result was read\n",
             stderr);
  std::abort();
}

Error Error::Wrap(std::string_view phrase, Error cause) {
  std::string message(phrase);
  message += ": ";
  message += cause.message();
  Error e(std::move(message));
  e.code_ = cause.code_;
  // Comes last because the move takes the message read above. The cause's own chain moves along
  // uncopied.
  e.cause_ = new Error(std::move(cause));
  return e;
}

std::string Error::Reason(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Error Error::System(std::string_view op, std::string_view path, int errnum) {
  std::string message(op);
  message += ' ';
  message += Printable(path);
  message += ": ";
  message += Reason(errnum);
  Error e(std::move(message));
  e.code_ = errnum;
  return e;
}

}  // namespace tovrik::util

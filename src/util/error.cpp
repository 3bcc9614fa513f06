#include "util/error.h"

#include <cctype>
#include <cstring>

#include "util/quote.h"

namespace tovrik::util {

Error Error::Wrap(std::string_view phrase, Error cause) {
  std::string message(phrase);
  message += ": ";
  message += cause.message();
  Error e(std::move(message));
  e.code_ = cause.code_;
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string Error::Reason(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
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

#include "util/error.h"

#include <cctype>
#include <cstring>

namespace tovrik::util {

std::string Error::Reason(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Error Error::System(std::string_view op, std::string_view path, int errnum) {
  Error e(fmt::format("{} {}: {}", op, path, Reason(errnum)));
  e.code_ = errnum;
  return e;
}

}  // namespace tovrik::util

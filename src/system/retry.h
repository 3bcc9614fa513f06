#pragma once

#include <cerrno>

namespace tovrik::system {

/// Calls call, a system call wrapper giving -1 (or less) on failure, again
/// while it fails with EINTR; gives its last result, of the call's own type.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    const auto rc = call();
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

}  // namespace tovrik::system

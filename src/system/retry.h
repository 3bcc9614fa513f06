#pragma once

#include <cerrno>

namespace tovrik::system {

/// Calls call, a system call wrapper giving -1 (or less) on failure, again
/// while it fails with EINTR; gives its last result.
template <typename Call>
int Retry(Call call) {
  int rc = 0;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace tovrik::system

/*
 * Loops over write(2) until the text is used up; an empty text succeeds without a call.
 */
#include "util/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tovrik::util {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // no progress: never loop forever
      return false;
    }
    // A short write leaves the rest for the next round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tovrik::util

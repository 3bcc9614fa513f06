#pragma once

#include <string_view>

namespace tovrik::util {

/// Writes all of text to fd with write(2), retrying on short writes and EINTR.
/// Returns false when the write failed, errno telling why.
[[nodiscard]] bool WriteAll(int fd, std::string_view text);

}  // namespace tovrik::util

#pragma once

// Reading and writing whole files and looking at folders in tests.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::testutil {

/// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

/// Replaces the content of path with text (creating it under the umask) and,
/// when mode is given, sets its permission bits to mode. A failure fails the
/// test.
void WriteFile(const std::string& path, std::string_view text,
               std::optional<mode_t> mode = std::nullopt);

/// The permission bits of path, not following a symbolic link; a missing
/// path fails the test.
mode_t ModeOf(const std::string& path);

/// The owner of a path, not following a symbolic link.
struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

/// The owner of path; a missing path fails the test.
Owner OwnerOf(const std::string& path);

/// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> ListDir(const std::string& path);

}  // namespace tovrik::testutil

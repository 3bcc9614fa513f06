/*
 * File helpers that report trouble in two ways: the readers of content and folders return
 * something empty, while writing and the lstat lookups record a test failure.
 */
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovrik::testutil {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty or unopened file inserts nothing and sets failbit on text, yet str() still returns an
  // empty string.
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
  const ssize_t n = write(fd, text.data(), text.size());
  close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(text.size())) << "write " << path;
  // The mode given to open counts only for a new file and is cut by the umask, so an exact mode
  // needs chmod.
  if (mode) {
    ASSERT_EQ(chmod(path.c_str(), *mode), 0) << "chmod " << path;
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Drops the file type but keeps the set-id and sticky bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

Owner OwnerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid};
}

}  // namespace tovrik::testutil

/*
 * Keeps a memfd open for the object's lifetime and reads it back with pread, which leaves alone
 * the offset shared with duplicated descriptors that may still be writing.
 */
#include "support/memory_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tovrik::testutil {

MemoryFile::MemoryFile() : fd_(memfd_create("test", MFD_CLOEXEC)) { EXPECT_GE(fd_, 0); }

MemoryFile::~MemoryFile() { close(fd_); }

std::string MemoryFile::Text() const {
  std::string text;
  char buf[4096];
  off_t offset = 0;
  ssize_t n = 0;
  while ((n = pread(fd_, buf, sizeof buf, offset)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace tovrik::testutil

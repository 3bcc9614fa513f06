#pragma once

#include <string>

namespace tovrik::testutil {

/// An anonymous file in memory that a test hands out as a file descriptor
/// and reads back whole.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }
  /// Everything written to the file so far.
  std::string Text() const;

 private:
  int fd_;
};

}  // namespace tovrik::testutil

#pragma once

#include <string>

#include "support/memory_file.h"

namespace tovrik::testutil {

/// Sends file descriptor 1 into a memory file until destroyed.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Puts file descriptor 1 back and gives what was written to it.
  std::string Take();

 private:
  void Restore();

  MemoryFile file_;
  int saved_;
};

}  // namespace tovrik::testutil

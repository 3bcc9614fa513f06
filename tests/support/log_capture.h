#pragma once

// Routes the logger's two streams into memory files for one test and puts
// the standard streams and the previous level back afterwards.

#include <string>

#include "support/memory_file.h"
#include "tklog/tklog.h"

namespace tovrik::testutil {

class LogCapture {
 public:
  /// Captures both streams and makes level the current level without
  /// logging the change.
  explicit LogCapture(tklog::Level level);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Everything written so far to the INFO/OUT stream and to the other one.
  std::string Out() const { return out_.Text(); }
  std::string Err() const { return err_.Text(); }

 private:
  MemoryFile out_;
  MemoryFile err_;
  tklog::Level savedLevel_;
};

}  // namespace tovrik::testutil

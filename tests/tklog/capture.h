#pragma once

// Routes the logger's two streams into memory files for one test and puts
// the standard streams and the previous level back afterwards.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "tklog/tklog.h"

namespace tovrik::testutil {

class LogCapture {
 public:
  /// Captures both streams and makes level the current level without
  /// logging the change.
  explicit LogCapture(tklog::Level level)
      : out_(memfd_create("log-out", MFD_CLOEXEC)),
        err_(memfd_create("log-err", MFD_CLOEXEC)),
        savedLevel_(tklog::CurrentLevel()) {
    EXPECT_GE(out_, 0);
    EXPECT_GE(err_, 0);
    tklog::SetStreams(out_, err_);
    tklog::detail::logLevel = level;
  }
  ~LogCapture() {
    tklog::detail::logLevel = savedLevel_;
    tklog::SetStreams(STDOUT_FILENO, STDERR_FILENO);
    close(out_);
    close(err_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Everything written so far to the INFO/OUT stream and to the other one.
  std::string Out() const { return ReadAll(out_); }
  std::string Err() const { return ReadAll(err_); }

 private:
  static std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    off_t offset = 0;
    ssize_t n = 0;
    while ((n = pread(fd, buf, sizeof buf, offset)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      offset += n;
    }
    return text;
  }

  int out_;
  int err_;
  tklog::Level savedLevel_;
};

}  // namespace tovrik::testutil

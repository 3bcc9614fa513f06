#pragma once

// Helpers for the service configuration tests: a fresh configuration record
// whose system configuration folder is a temporary one, running commands and
// catching what goes straight to standard output.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../tklog/capture.h"
#include "../util/fixtures.h"
#include "config/root.h"

namespace tovrik::testutil {

/// A fresh process-wide record with its defaults, the system configuration
/// folder set to sysconfdir.
inline config::TovrikYaml& FreshConfig(const std::string& sysconfdir) {
  config::TovrikYaml& conf = *config::New();
  conf.Paths->Sysconfdir = sysconfdir;
  return conf;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct CommandResult {
  std::string output;  ///< standard output and standard error together
  int status = -1;
};

/// Runs a shell command line built by the test from known paths.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

/// Sends file descriptor 1 into a memory file until destroyed.
class StdoutCapture {
 public:
  StdoutCapture() : file_(memfd_create("stdout", MFD_CLOEXEC)), saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    EXPECT_GE(file_, 0);
    EXPECT_GE(saved_, 0);
    dup2(file_, STDOUT_FILENO);
  }
  ~StdoutCapture() {
    Restore();
    close(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Puts file descriptor 1 back and gives what was written to it.
  std::string Take() {
    Restore();
    std::string text;
    char buf[4096];
    off_t offset = 0;
    ssize_t n = 0;
    while ((n = pread(file_, buf, sizeof buf, offset)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      offset += n;
    }
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }

  int file_;
  int saved_;
};

}  // namespace tovrik::testutil

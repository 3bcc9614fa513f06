#pragma once

// Helpers for the service configuration tests: a fresh configuration record
// whose system configuration folder is a temporary one and running commands;
// the shared test helpers come along.

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "config/root.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"

namespace tovrik::testutil {

/// A fresh process-wide record with its defaults, the system configuration
/// folder set to sysconfdir.
inline config::TovrikYaml& FreshConfig(const std::string& sysconfdir) {
  config::TovrikYaml& conf = *config::New();
  conf.Paths->Sysconfdir = sysconfdir;
  return conf;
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

}  // namespace tovrik::testutil

#pragma once

// Helpers for the service configuration tests: a fresh configuration record
// whose system configuration folder is a temporary one and running commands;
// the shared test helpers come along.

#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/run_program.h"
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
  std::string output;  ///< standard output, then standard error
  int status = -1;
};

/// Runs a program (openssl) from an argument vector, with no shell between.
inline CommandResult RunCommand(const std::vector<std::string>& argv) {
  const RunResult r = RunProgram(argv);
  return {.output = r.out + r.err, .status = r.status};
}

/// The names in a folder, sorted, one a line.
inline std::string Listing(const std::string& folder) {
  std::string text;
  for (const std::string& name : ListDir(folder)) text += name + "\n";
  return text;
}

}  // namespace tovrik::testutil

#pragma once

// Runs the built tovrik binary as a child process and collects what it wrote.

#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tovrik::e2e {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::TempDir;

struct RunResult {
  std::string out;  ///< standard output
  std::string err;  ///< standard error
  int status = -1;  ///< exit status; 128 + N when ended by signal N
};

struct RunOptions {
  std::map<std::string, std::string> env;  ///< set or override these variables
  std::vector<std::string> unset;          ///< remove these variables
  std::string cwd;                         ///< working folder; empty: the test's own
  std::string pathPrefix;                  ///< folder put first on PATH (for a fake systemctl)
  std::vector<std::string> wrapper;        ///< run the tool under these words (setpriv, prlimit)
};

/// Runs TOVRIK_BIN with args. TOVRIK_CONF is removed from the environment
/// unless opts.env sets it, so no test reads /etc/tovrik/tovrik.conf by accident.
RunResult RunTovrik(const std::vector<std::string>& args, const RunOptions& opts = {});

/// Runs any program (a shell, openssl) with args and collects its output.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& opts = {});

/// The path of the fake systemctl script (tests/e2e/data/fake-systemctl).
std::string FakeSystemctlDir();

/// True when path names anything, a dangling symbolic link included.
bool PathExists(const std::string& path);
/// The permission bits of path (0600, 0755), or -1 when it is missing.
int FileMode(const std::string& path);
/// The modification time of path in nanoseconds since the epoch, or -1.
long long MtimeNs(const std::string& path);
/// Moves the modification time of path far into the past, so that a rewrite
/// shows even when it happens within the same clock tick.
void AgeFile(const std::string& path);

}  // namespace tovrik::e2e

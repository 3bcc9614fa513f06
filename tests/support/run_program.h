#pragma once

// Runs a program as a child process from an argument vector (no shell) and
// collects what it wrote.

#include <map>
#include <string>
#include <vector>

namespace tovrik::testutil {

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
  std::vector<std::string> wrapper;        ///< e2e: run the tool under these words (setpriv)
};

/// Runs argv[0] (looked up on the child's PATH) with the rest of argv, its
/// standard input from /dev/null, and waits for it.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& opts = {});

}  // namespace tovrik::testutil

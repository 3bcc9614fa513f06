#pragma once

// Records the file-system calls of one run of the tool with strace and turns
// those that touch a folder tree into the changes they make to it.

#include <string>
#include <vector>

#include "crash_states.h"
#include "harness.h"

namespace tovrik::e2e::crash {

/// A recorded run: its outcome, the changes it made under root and the calls
/// under root that the reading does not know (each one a defect of the
/// reading, never to be ignored).
struct Recording {
  RunResult result;
  Run run;
  std::vector<std::string> unknown;
};

/// Runs the tool with args and opts (the working folder is root) under
/// strace, from the tree under root as it is. New pairs are prepared ones
/// (RunTovrikWithPreparedKeys).
Recording Record(const std::string& root, const std::vector<std::string>& args, RunOptions opts);

/// Reads strace output (-f -y -xx) of a run in the working folder root into
/// the changes it made under root, starting from before; umask is the run's.
Recording ReadTrace(const std::string& trace, const std::string& root, const Disk& before,
                    mode_t umask);

}  // namespace tovrik::e2e::crash

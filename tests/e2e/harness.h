#pragma once

// Runs the built tovrik binary as a child process and collects what it wrote.

#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tovrik::e2e {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::RunOptions;
using testutil::RunProgram;
using testutil::RunResult;
using testutil::TempDir;

/// Runs TOVRIK_BIN with args. TOVRIK_CONF is removed from the environment
/// unless opts.env sets it, so no test reads /etc/tovrik/tovrik.conf by accident.
RunResult RunTovrik(const std::vector<std::string>& args, const RunOptions& opts = {});

/// A copy of the tool, in a folder that everyone may enter, whose key module
/// hands out one prepared pair (naming 127.0.0.1, ctl.example and tovrik)
/// instead of making keys: for runs that need a key store, not a new key.
const std::string& PreparedKeysBinary();
/// RunTovrik with that copy.
RunResult RunTovrikWithPreparedKeys(const std::vector<std::string>& args,
                                    const RunOptions& opts = {});

/// Lets the tool run under strace: the leak checker of a sanitizer build
/// cannot work under a tracer, so it is switched off.
void AllowTracing(RunOptions& opts);

/// The path of the fake systemctl script (tests/e2e/data/fake-systemctl).
std::string FakeSystemctlDir();

/// Runs the openssl command with args and gives what it printed; a failure
/// of the command fails the test.
std::string Openssl(const std::vector<std::string>& args);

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

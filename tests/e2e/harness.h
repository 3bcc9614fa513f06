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
/// The run never sees the host's cache folder (HidingTheHostCache).
RunResult RunTovrik(const std::vector<std::string>& args, const RunOptions& opts = {});

/// The words that run the command after them in a mount namespace of its own
/// in which an empty memory file system covers folder. Where that cannot be
/// set up, the run ends with status 125 and kCannotHide on standard error.
std::vector<std::string> Hiding(const std::string& folder);
inline const std::string kCannotHide = "cannot hide a folder in a mount namespace";
/// Whether r is a run that Hiding could not set up.
bool CouldNotHide(const RunResult& r);

/// Hiding the folder that clean empties where this build's defaults put it
/// on the host (a package build: /var/cache/tovrik) and it is there, so that
/// a run on the defaults cannot empty the host's cache; nothing otherwise.
/// Only root could empty it, and only root can hide it: nothing for others.
std::vector<std::string> HidingTheHostCache();
/// A copy of the tool, in a folder that everyone may enter, whose key module
/// hands out a prepared pair (naming 127.0.0.1, ctl.example and tovrik)
/// instead of making keys: for runs that need a key store, not a new key.
/// The pair is kPreparedKey's unless HandOut chooses another.
const std::string& PreparedKeysBinary();
/// RunTovrik with that copy.
RunResult RunTovrikWithPreparedKeys(const std::vector<std::string>& args,
                                    const RunOptions& opts = {});
/// The two committed pairs, each a key file with its .crt file beside it.
inline const std::string kPreparedKey = TOVRIK_TEST_DATA "/prepared.key";
inline const std::string kSecondPreparedKey = TOVRIK_TEST_DATA "/second.key";
/// Makes the runs with opts of PreparedKeysBinary hand out the pair of key.
void HandOut(const std::string& key, RunOptions& opts);

/// Lets the tool run under strace: the leak checker of a sanitizer build
/// cannot work under a tracer, so it is switched off.
void AllowTracing(RunOptions& opts);

/// The words that run the tool under strace with one system call made to
/// fail or stop as fault says ("error=EIO:when=2", "signal=SIGKILL:when=3");
/// with paths, only the calls on those files and folders count.
std::vector<std::string> Injecting(const std::string& call, const std::string& fault,
                                   const std::vector<std::string>& paths = {});

/// The path of the fake systemctl script (tests/e2e/data/fake-systemctl).
std::string FakeSystemctlDir();

/// Runs the openssl command with args and gives what it printed; a failure
/// of the command fails the test.
std::string Openssl(const std::vector<std::string>& args);

/// True when the file key holds an RSA key and the file cert a certificate
/// of its public half, as openssl reads them; false for a torn or missing file.
bool MatchingPair(const std::string& key, const std::string& cert);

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

/*
 * Starts the tool as a child process in the surroundings a test asks for, and gives tests small
 * probes for files and keys. Both ways of running the tool meet in RunBinary and differ only in
 * the binary they choose. The command line is built from the outside in: the words that hide the
 * host's cache, the caller's wrapper, the binary, then its arguments. Copies of the tool and the
 * fake systemctl folder are made on first use and shared by later calls in the same process.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "config/build_paths.h"

namespace tovrik::e2e {

namespace {

// The tool copied into a temporary folder that everyone may enter, with
// module beside it under the key module's name.
std::string CopyWithModule(const TempDir& dir, const std::string& module) {
  std::string path = dir.file("tovrik");
  std::filesystem::copy_file(TOVRIK_BIN, path);
  // Whichever module is copied takes the regular module's file name, which is how the prepared one
  // can stand in for it.
  const std::string beside = dir.file(std::filesystem::path(TOVRIK_TLS_MODULE).filename());
  std::filesystem::copy_file(module, beside);
  if (chmod(dir.path().c_str(), 0755) != 0 || chmod(path.c_str(), 0755) != 0 ||
      chmod(beside.c_str(), 0644) != 0) {
    throw std::runtime_error("chmod: " + std::string(std::strerror(errno)));
  }
  return path;
}

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const RunOptions& opts) {
  // Hiding comes before the wrapper because mounting needs root, and the wrapper may give root up.
  std::vector<std::string> argv = HidingTheHostCache();
  argv.insert(argv.end(), opts.wrapper.begin(), opts.wrapper.end());
  argv.emplace_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  // A copy, so that the caller's options stay unchanged for its next run.
  RunOptions own(opts);
  own.unset.emplace_back("TOVRIK_CONF");  // a TOVRIK_CONF in opts.env still wins
  return RunProgram(argv, own);
}

}  // namespace

// A wrapper may drop to another user, who need not be able to reach the
// build folder (a clone under /root, say): such runs use a copy of the binary,
// with the key module beside it, in a temporary folder that everyone may
// enter.
const std::string& ReachableBinary() {
  // The folder is declared before the copy because the copy is made inside it, and it lasts until
  // the process ends.
  static const TempDir dir(testutil::kSharedTmp);
  static const std::string copy = CopyWithModule(dir, TOVRIK_TLS_MODULE);
  return copy;
}

// The folder reaches the script as $1 and so needs no quoting. exec replaces the shell, so the
// exit status and any fatal signal are those of the command itself.
std::vector<std::string> Hiding(const std::string& folder) {
  // sh -c SCRIPT sh FOLDER COMMAND...
  const std::string script = R"(mount -t tmpfs -o size=64k,mode=0755 hidden "$1" 2>/dev/null ||
  { echo ")" + kCannotHide + R"(" >&2; exit 125; }
shift
exec "$@")";
  return {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", folder};
}

bool CouldNotHide(const RunResult& r) {
  // Status 125 alone is not enough, since the command could return it too; the message must match
  // in full, with the newline that echo adds.
  return (r.status == 125 && r.err == kCannotHide + "\n") || r.err.starts_with("unshare: ");
}

std::vector<std::string> HidingTheHostCache() {
  const std::string cache = std::string(config::kDefaultCachedir) + "/tovrik";
  // A build without set folders has a placeholder here instead of an absolute path. The empty
  // result simply adds no words to the command line.
  if (!cache.starts_with('/') || ::geteuid() != 0 || !PathExists(cache)) return {};
  return Hiding(cache);
}

RunResult RunTovrik(const std::vector<std::string>& args, const RunOptions& opts) {
  // Without a wrapper the user stays the same, so the build folder's own binary will do.
  return RunBinary(opts.wrapper.empty() ? std::string(TOVRIK_BIN) : ReachableBinary(), args, opts);
}

const std::string& PreparedKeysBinary() {
  static const TempDir dir(testutil::kSharedTmp);
  static const std::string copy = CopyWithModule(dir, TOVRIK_PREPARED_TLS_MODULE);
  return copy;
}

RunResult RunTovrikWithPreparedKeys(const std::vector<std::string>& args, const RunOptions& opts) {
  return RunBinary(PreparedKeysBinary(), args, opts);
}

void HandOut(const std::string& key, RunOptions& opts) { opts.env["PREPARED_PAIR"] = key; }

// Replaces any ASAN_OPTIONS already in opts.env.
void AllowTracing(RunOptions& opts) { opts.env["ASAN_OPTIONS"] = "detect_leaks=0"; }

std::vector<std::string> Injecting(const std::string& call, const std::string& fault,
                                   const std::vector<std::string>& paths) {
  // The trace goes to /dev/null to keep it out of the standard error a test checks. For "fsync"
  // and "error=EIO:when=2" the words end in -e trace=fsync -e inject=fsync:error=EIO:when=2.
  std::vector<std::string> words = {"strace", "-f", "-qq", "-o", "/dev/null"};
  for (const std::string& path : paths) words.insert(words.end(), {"-P", path});
  words.insert(words.end(), {"-e", "trace=" + call, "-e", "inject=" + call + ":" + fault});
  return words;
}

std::string FakeSystemctlDir() {
  static const TempDir dir;
  static const bool linked = [] {
    // The target must be absolute, as a relative one would be looked up from the temporary folder
    // that holds the link.
    std::string target = std::filesystem::absolute(TOVRIK_TEST_DATA "/fake-systemctl").string();
    if (symlink(target.c_str(), dir.file("systemctl").c_str()) != 0) {
      throw std::runtime_error("symlink fake systemctl: " + std::string(std::strerror(errno)));
    }
    return true;
  }();
  (void)linked;
  return dir.path();
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int FileMode(const std::string& path) {
  struct stat st;
  // Reports a symbolic link's own mode, not its target's.
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

long long MtimeNs(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void AgeFile(const std::string& path) {
  // The first entry is the access time, the second the modification time; MtimeNs then gives
  // 10^18, which still fits a long long.
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path + ": " + std::strerror(errno));
  }
}

std::string Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunProgram(argv);
  // A failure is recorded but does not end the test, so the caller still gets whatever was
  // printed.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

bool MatchingPair(const std::string& key, const std::string& cert) {
  const std::string modulus = RunProgram({"openssl", "rsa", "-in", key, "-noout", "-modulus"}).out;
  // Two failed commands would both print nothing and compare equal, hence the test for an empty
  // modulus. Openssl is not used here because it would fail the test where false is the answer
  // wanted.
  return !modulus.empty() &&
         modulus == RunProgram({"openssl", "x509", "-in", cert, "-noout", "-modulus"}).out;
}

}  // namespace tovrik::e2e

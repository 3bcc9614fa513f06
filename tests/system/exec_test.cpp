/*
 * Runs real programs through ExecInteractive and checks the returned Status, the debug log and
 * what the child left behind. A table covers exit codes, signals and failures to start. Fixture
 * tests such as those for PATH write small scripts into a temporary folder, point RECORD_OUT at a
 * file there and look at that file to learn what ran. They change state of the whole process, such
 * as variables, the working folder, the signal mask and descriptors 0 to 2, so each change is
 * undone before the next test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/memory_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "system/process.h"

namespace tovrik::system {
namespace {

using util::Error;
using util::Status;

using testutil::LogCapture;
using testutil::ReadFile;
using testutil::ScopedEnv;
using testutil::TempDir;

// The temporary stream closes at the end of the first statement, before the script can run:
// executing a file still open for writing fails with ETXTBSY. Setting the permissions afterwards
// gives exactly mode, whatever the umask.
void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/bash\n" << body;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

// name also becomes the suffix of the generated test's name, so it must be unique and use only
// letters, digits and underscores.
struct ExecCase {
  const char* name;
  std::string command;
  std::vector<std::string> args;
  std::string want;  // the failure's text; empty for success
  std::string debug;
};

void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class ExecOutcome : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecOutcome, ReportsHowTheChildEnded) {
  const ExecCase& c = GetParam();
  LogCapture cap(tklog::DEBUG);
  const Status st = ExecInteractive(c.command, c.args);
  if (c.want.empty()) {
    EXPECT_TRUE(st.ok()) << st.error().message();
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(st.error().cause(), nullptr);
  }
  // One line of its own, nothing about the outcome.
  EXPECT_EQ(cap.Err(), c.debug);
  EXPECT_EQ(cap.Out(), "");
}

// $$ is the pid of the shell itself, so bash dies by the signal and there is no exit code to
// report. The log joins the arguments with single spaces: -c and exit 3 show as [-c exit 3]. A
// bare name that is not found gets the PATH message, with the name in quotes, while a path with a
// slash gets the system's reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecOutcome,
    ::testing::Values(ExecCase{"ExitZero", "true", {}, "", "DEBUG  : ExecInteractive(true, [])\n"},
                      ExecCase{"PathWithSlash",
                               "/bin/sh",
                               {"-c", "exit 0"},
                               "",
                               "DEBUG  : ExecInteractive(/bin/sh, [-c exit 0])\n"},
                      ExecCase{"ExitThree",
                               "bash",
                               {"-c", "exit 3"},
                               "exit status 3",
                               "DEBUG  : ExecInteractive(bash, [-c exit 3])\n"},
                      ExecCase{"Exit255",
                               "bash",
                               {"-c", "exit 255"},
                               "exit status 255",
                               "DEBUG  : ExecInteractive(bash, [-c exit 255])\n"},
                      ExecCase{"Killed",
                               "bash",
                               {"-c", "kill -KILL $$"},
                               "signal: killed",
                               "DEBUG  : ExecInteractive(bash, [-c kill -KILL $$])\n"},
                      ExecCase{"Terminated",
                               "bash",
                               {"-c", "kill -TERM $$"},
                               "signal: terminated",
                               "DEBUG  : ExecInteractive(bash, [-c kill -TERM $$])\n"},
                      ExecCase{
                          "NotOnPath",
                          "tovrik-no-such-command",
                          {"x"},
                          "exec: \"tovrik-no-such-command\": executable file not found in PATH",
                          "DEBUG  : ExecInteractive(tovrik-no-such-command, [x])\n"},
                      ExecCase{"EmptyCommand",
                               "",
                               {},
                               "exec: \"\": executable file not found in PATH",
                               "DEBUG  : ExecInteractive(, [])\n"},
                      ExecCase{"MissingPath",
                               "/nonexistent/tool",
                               {},
                               "exec /nonexistent/tool: no such file or directory",
                               "DEBUG  : ExecInteractive(/nonexistent/tool, [])\n"}),
    [](const ::testing::TestParamInfo<ExecCase>& p) { return std::string(p.param.name); });

// Members go in reverse order: env_ puts the variables back first, then dir_ removes the folder.
class ExecInteractiveTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(ExecInteractiveTest, PassesArgumentsVerbatimWithoutAShell) {
  // printf repeats its format for each argument, so the file holds the count and then one argument
  // per line.
  WriteScript(dir_.file("record"), "printf '%s\\n' \"$#\" \"$@\" >\"$RECORD_OUT\"\n");
  env_.Set("RECORD_OUT", dir_.file("args"));
  // Words that a shell would split, expand, run or drop. The empty one leaves an empty line, and
  // the file must begin with 8.
  const std::vector<std::string> args = {
      "two  words", "$HOME", "a;b|c&&d", "*", "'q' \"dq\"", "", "back\\slash", "`id` $(id)",
  };
  const Status st = ExecInteractive(dir_.file("record"), args);
  ASSERT_TRUE(st.ok()) << st.error().message();
  std::string want = std::to_string(args.size()) + "\n";
  for (const std::string& a : args) want += a + "\n";
  EXPECT_EQ(ReadFile(dir_.file("args")), want);
}

TEST_F(ExecInteractiveTest, LooksUpTheFirstExecutableOnPath) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("a")));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("b")));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("c")));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("a/tool")));  // a folder is skipped
  WriteScript(dir_.file("b/tool"), "echo b >\"$RECORD_OUT\"\n", 0644);  // not executable
  WriteScript(dir_.file("c/tool"), "echo c >\"$RECORD_OUT\"\n");
  env_.Set("RECORD_OUT", dir_.file("ran"));
  // Only these folders are on PATH. The script still runs, because its interpreter is given by
  // absolute path and echo is built into bash.
  env_.Set("PATH", dir_.file("a") + ":" + dir_.file("b") + ":" + dir_.file("c"));
  const Status st = ExecInteractive("tool", {});
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(ReadFile(dir_.file("ran")), "c\n");
}

TEST_F(ExecInteractiveTest, NotFoundRunsNothing) {
  WriteScript(dir_.file("tool"), "touch \"$RECORD_OUT\"\n", 0644);
  env_.Set("RECORD_OUT", dir_.file("ran"));
  env_.Set("PATH", dir_.path());
  const Status st = ExecInteractive("tool", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "exec: \"tool\": executable file not found in PATH");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("ran")));
}

// Empty and relative entries of PATH name the working folder; a program found
// only there is not run.
TEST_F(ExecInteractiveTest, SkipsEmptyAndRelativePathEntries) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("sub")));
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("abs")));
  WriteScript(dir_.file("tool"), "echo cwd >\"$RECORD_OUT\"\n");
  WriteScript(dir_.file("sub/tool"), "echo sub >\"$RECORD_OUT\"\n");
  env_.Set("RECORD_OUT", dir_.file("ran"));
  // The destructor returns to the old folder even when an ASSERT leaves the test early, and before
  // the fixture removes the folder the test stood in.
  struct InFolder {
    const std::filesystem::path saved = std::filesystem::current_path();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(saved); }
  } inFolder(dir_.path());
  // Tools that could run exist in the working folder and in sub, so a lookup that took an empty or
  // relative entry would run one and create the file ran.
  for (const char* path : {"", ":", "::/nonexistent", ".", "sub", "./sub:", "/nonexistent::sub"}) {
    SCOPED_TRACE(path);
    env_.Set("PATH", path);
    const Status st = ExecInteractive("tool", {});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "exec: \"tool\": executable file not found in PATH");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("ran")));
  }
  WriteScript(dir_.file("abs/tool"), "echo abs >\"$RECORD_OUT\"\n");
  // The empty entry and sub are passed over without ending the search, so the third entry supplies
  // the tool.
  env_.Set("PATH", ":sub:" + dir_.file("abs"));
  const Status st = ExecInteractive("tool", {});
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(ReadFile(dir_.file("ran")), "abs\n");
}

// This process ignores SIGXFSZ (so that a file size limit fails a write
// rather than killing it) and may block signals; the child gets neither.
TEST_F(ExecInteractiveTest, ChildStartsWithDefaultSignalHandling) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  sigset_t block;
  sigset_t savedMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &savedMask), 0);
  // The shell reads its own status: no other process comes between.
  const Status st = ExecInteractive(
      "bash", {"-c",
               "while read -r k v; do case $k in SigIgn:|SigBlk:) echo \"$k $v\";; esac; "
               "done </proc/$$/status >\"$1\"",
               "bash", dir_.file("status")});
  // Put back before the ASSERT on the result, which could leave the test early and let the changes
  // reach later ones.
  sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGXFSZ, &saved, nullptr);
  ASSERT_TRUE(st.ok()) << st.error().message();

  std::istringstream lines(ReadFile(dir_.file("status")));
  std::string key;
  std::string hex;
  int seen = 0;
  while (lines >> key >> hex) {
    SCOPED_TRACE(key + " " + hex);
    // Signal N is bit N-1 of the mask: with SIGUSR1 as 10, as on x86, the bit tested is 0x200.
    const unsigned long long mask = std::stoull(hex, nullptr, 16);
    const int sig = key == "SigIgn:" ? SIGXFSZ : SIGUSR1;
    EXPECT_EQ(mask & (1ULL << (sig - 1)), 0u);
    ++seen;
  }
  // Without this count an empty status file would pass, as the loop would have checked nothing.
  EXPECT_EQ(seen, 2);
}

TEST_F(ExecInteractiveTest, StartFailureNamesTheReason) {
  // The same kind of file as in NotFoundRunsNothing, but named by a path with a slash: PATH plays
  // no part, so the error gives the reason the exec failed.
  WriteScript(dir_.file("tool"), "touch \"$RECORD_OUT\"\n", 0644);
  env_.Set("RECORD_OUT", dir_.file("ran"));
  const Status st = ExecInteractive(dir_.file("tool"), {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "exec " + dir_.file("tool") + ": permission denied");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("ran")));
}

// Puts memory files in place of the three standard streams for one test.
class StandardStreams {
 public:
  // Saves the real streams, then swaps in the files. dup2 shares the file offset, so without the
  // lseek a reader of descriptor 0 would start at the end of input and see nothing.
  explicit StandardStreams(const std::string& input) {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = dup(fd);
    EXPECT_EQ(write(files_[0].fd(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    lseek(files_[0].fd(), 0, SEEK_SET);
    for (int fd = 0; fd < 3; ++fd) dup2(files_[fd].fd(), fd);
  }
  ~StandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved_[fd], fd);
      close(saved_[fd]);
    }
  }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::string Read(int fd) const { return files_[fd].Text(); }

 private:
  testutil::MemoryFile files_[3];
  int saved_[3] = {-1, -1, -1};
};

TEST_F(ExecInteractiveTest, ChildUsesOurStandardStreams) {
  std::string out;
  std::string err;
  {
    StandardStreams streams("typed\n");
    const Status st =
        ExecInteractive("bash", {"-c", "read -r line; echo \"got $line\"; echo oops >&2"});
    // Copied out inside the block, as the files go away with streams; the comparisons wait until
    // the real streams are back, so a mismatch is printed there.
    out = streams.Read(1);
    err = streams.Read(2);
    EXPECT_TRUE(st.ok());
  }
  EXPECT_EQ(out, "got typed\n");
  EXPECT_EQ(err, "oops\n");
}

}  // namespace
}  // namespace tovrik::system

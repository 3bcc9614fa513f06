// The harness itself: every other end-to-end test trusts what it reports.

#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "installed.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

TEST(Harness, CollectsBothStreamsAndExitStatus) {
  // More than a pipe buffer on each stream: both must be drained together.
  auto r = RunProgram({"bash", "-c",
                       "head -c 200000 /dev/zero | tr '\\0' o; "
                       "head -c 200000 /dev/zero | tr '\\0' e >&2; exit 7"});
  // The status is that of the shell's final exit, and the exact strings below show a lost byte or
  // one that strayed into the other stream.
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, std::string(200000, 'o'));
  EXPECT_EQ(r.err, std::string(200000, 'e'));
}

TEST(Harness, ReportsDeathBySignalAs128PlusN) {
  // $$ is the shell's own process id, so the direct child dies by the signal, giving 143.
  auto r = RunProgram({"bash", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.status, 128 + 15);
}

TEST(Harness, ChildDoesNotInheritIgnoredSignals) {
  // A runner that ignores a signal must not hide a child's death by it.
  struct sigaction ignore = {};
  struct sigaction saved = {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, so without a reset in the child the shell would
  // survive and end with status 0.
  sigaction(SIGUSR1, &ignore, &saved);
  auto r = RunProgram({"bash", "-c", "kill -USR1 $$"});
  // Restored right after the run, so later tests in this process see the usual handling.
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(r.status, 128 + SIGUSR1);
}

TEST(Harness, AppliesEnvironmentWorkingFolderAndPathPrefix) {
  TempDir dir;
  RunOptions opts;
  opts.env = {{"HARNESS_SET", "value"}};
  opts.unset = {"HOME"};
  opts.cwd = dir.path();
  opts.pathPrefix = FakeSystemctlDir();
  // ${HOME-unset} prints "unset" only when the variable is absent, not when it is empty, so this
  // tells removal from clearing.
  auto r = RunProgram(
      {"bash", "-c", "echo \"$HARNESS_SET|${HOME-unset}|$PWD\"; command -v systemctl"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "value|unset|" + dir.path() + "\n" + FakeSystemctlDir() + "/systemctl\n");
}

TEST(Harness, RunTovrikDropsTovrikConfUnlessAskedFor) {
  setenv("TOVRIK_CONF", "/nonexistent/from-test-environment", 1);
  auto plain = RunProgram({"bash", "-c", "echo \"${TOVRIK_CONF-unset}\""});
  // Shows that a plain run does inherit the variable, so the "unset" below is the work of
  // RunTovrik.
  EXPECT_EQ(plain.out, "/nonexistent/from-test-environment\n");
  // The tool itself is the program here; a wrapper shows its environment.
  RunOptions opts;
  // The "--" becomes $0 of the script and the tool's path $1; the script never starts the tool.
  opts.wrapper = {"bash", "-c", "echo \"${TOVRIK_CONF-unset}\"", "--"};
  EXPECT_EQ(RunTovrik({}, opts).out, "unset\n");
  opts.env = {{"TOVRIK_CONF", "/given"}};
  EXPECT_EQ(RunTovrik({}, opts).out, "/given\n");
  unsetenv("TOVRIK_CONF");
}

TEST(Harness, HidingCoversAFolderForOneRunAlone) {
  TOVRIK_SKIP_UNLESS_ROOT();
  TempDir dir;
  dir.write("folder/blob", "kept\n");
  std::vector<std::string> argv = Hiding(dir.file("folder"));
  // Here $0 is the folder. The touch shows that the cover can be written to, not just that it is
  // empty.
  argv.insert(argv.end(), {"sh", "-c", "ls -A \"$0\" && touch \"$0/new\"", dir.file("folder")});
  RunResult r = RunProgram(argv);
  if (CouldNotHide(r)) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The old file is still there and "new" is not: the write went to the cover, which vanished with
  // the run's namespace.
  EXPECT_EQ(ListDir(dir.file("folder")), std::vector<std::string>{"blob"});
}

TEST(Harness, FakeSystemctlRecordsArgumentsAndExitsAsAsked) {
  TempDir dir;
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  // The exit status is asked for enable alone, so restart must still give 0, and both calls must
  // reach the log in order.
  opts.env = {{"FAKE_SYSTEMCTL_LOG", dir.file("log")}, {"FAKE_SYSTEMCTL_ENABLE_EXIT", "4"}};
  EXPECT_EQ(RunProgram({"systemctl", "restart", "unit"}, opts).status, 0);
  EXPECT_EQ(RunProgram({"systemctl", "enable", "unit"}, opts).status, 4);
  EXPECT_EQ(dir.read("log"), "restart unit\nenable unit\n");
}

TEST(Harness, TempDirWritesReadsAndRemovesItself) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    std::string file = dir.write("a/b/c.txt", "text\n");
    EXPECT_EQ(file, path + "/a/b/c.txt");
    EXPECT_EQ(dir.read("a/b/c.txt"), "text\n");
  }
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(Harness, HasPlaceholderFindsOnlyUnfilledNames) {
  // The third text has stray signs before a valid one-letter name, so a search that gives up at
  // the first bad match would miss it.
  for (const char* text : {"@TOVRIK_BINDIR@", "path: @X1@/tovrik\n", "a@b @ @@ @C@"}) {
    EXPECT_TRUE(HasPlaceholder(text)) << text;
  }
  // Near misses: nothing or a blank between the signs, small letters, or no closing sign.
  for (const char* text : {"", "root@host", "@ @", "@@", "@lower@", "@A", "mail <a@b.c>"}) {
    EXPECT_FALSE(HasPlaceholder(text)) << text;
  }
}

}  // namespace
}  // namespace tovrik::e2e

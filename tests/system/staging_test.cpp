// Staging a file under a fixed name in an open folder: what a leftover of
// that name becomes, what stays behind, and the owner given before the mode.

#include "system/staging.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/root.h"
#include "support/temp_dir.h"
#include "system/folder_trust.h"

namespace tovrik::system {
namespace {

using testutil::ListDir;
using testutil::ModeOf;
using testutil::OwnerOf;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

Fd OpenDir(const std::string& path) {
  return Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A leftover goes first, a link there without being followed; the staged
// name stays only as the name it was renamed to.
TEST(StagedName, ReplacesALeftoverAndLeavesOnlyWhatWasRenamed) {
  const TempDir dir;
  WriteFile(dir.file("victim"), "keep", 0644);
  ASSERT_EQ(symlink("victim", dir.file(".f.part").c_str()), 0);
  const Fd at = OpenDir(dir.path());
  {
    StagedName staged(at.get(), ".f.part");
    ASSERT_FALSE(staged.Create(0600, std::nullopt, 0640));
    ASSERT_FALSE(staged.Write("new"));
    ASSERT_FALSE(staged.RenameTo("f"));
    ASSERT_FALSE(staged.FlushFolder());
  }
  {
    StagedName dropped(at.get(), ".g.part");
    ASSERT_FALSE(dropped.Create(0600, std::nullopt, std::nullopt));
    ASSERT_FALSE(dropped.Write("cut short"));
  }
  EXPECT_EQ(ReadFile(dir.file("f")), "new");
  EXPECT_EQ(ModeOf(dir.file("f")), 0640);
  EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"f", "victim"}));

  ASSERT_EQ(mkdir(dir.file(".h.part").c_str(), 0700), 0);
  StagedName blocked(at.get(), ".h.part");
  const StageResult failed = blocked.Create(0600, std::nullopt, std::nullopt);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->op, "remove");
  EXPECT_EQ(failed->err, EISDIR);
}

// The owner before the mode, which keeps a set-id bit; a user who may not
// give the owner fails, unless the file may keep its own.
TEST(StagedName, GivesTheOwnerBeforeTheModeOrKeepsItsOwnWhereAllowed) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const Fd at = OpenDir(dir.path());
  StagedName staged(at.get(), ".given.part");
  ASSERT_FALSE(staged.Create(0600, FileOwner{65534, 65534}, 04750));
  ASSERT_FALSE(staged.Write("x"));
  ASSERT_FALSE(staged.RenameTo("given"));
  EXPECT_EQ(OwnerOf(dir.file("given")), (testutil::Owner{65534, 65534}));
  EXPECT_EQ(ModeOf(dir.file("given")), 04750);

  // As the unprivileged user, in a child: 0 when both outcomes are right.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto run = [&] {
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0) {
        return 2;
      }
      StagedName refused(at.get(), "refused");
      const StageResult failed = refused.Create(0600, FileOwner{0, 0}, 0644);
      if (!failed || failed->op != "chown" || failed->err != EPERM) return 3;
      StagedName kept(at.get(), ".kept.part");
      if (kept.Create(0600, FileOwner{0, 0, true}, 0644) || kept.Write("y") ||
          kept.RenameTo("kept")) {
        return 4;
      }
      return 0;
    };
    _exit(run());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(OwnerOf(dir.file("kept")), (testutil::Owner{65534, 65534}));
  EXPECT_EQ(ModeOf(dir.file("kept")), 0644);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"given", "kept"}));
}

}  // namespace
}  // namespace tovrik::system

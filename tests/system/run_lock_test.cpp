// The lock of a write-back: a private file of the running user, which a name
// planted in its place does not steer.

#include "system/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/root.h"
#include "support/temp_dir.h"

namespace tovrik::system {
namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

Fd OpenDir(const std::string& path) { return Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY)); }

TEST(RunLock, IsAPrivateFileRemovedWhenGivenUp) {
  TempDir dir;
  const Fd at = OpenDir(dir.path());
  {
    util::Result<RunLock> lock = TakeRunLock(at.get(), ".f.lock", -1, "f");
    ASSERT_TRUE(lock.ok()) << lock.error().message();
    struct stat st {};
    ASSERT_EQ(lstat(dir.file(".f.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // A second taker in the same process is kept out, for the time given,
    // and says once that it waits.
    testutil::LogCapture log(tklog::INFO);
    util::Result<RunLock> second =
        TakeRunLock(at.get(), ".f.lock", -1, "f", std::chrono::milliseconds(200));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "another tovrik run is still writing f");
    EXPECT_EQ(log.Err(), "WARN   : waiting for another tovrik run to finish: f\n");
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

// A link or another user's file at the lock's name is removed, not followed
// or used.
TEST(RunLock, PlantedNameIsRemovedNotUsed) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file of another user");
    if (!link && geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    TempDir dir;
    const std::string target = dir.file("target");
    WriteFile(target, "kept\n", 0644);
    const std::string name = dir.file(".f.lock");
    if (link) {
      ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    } else {
      WriteFile(name, "", 0600);
      ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    }
    const Fd at = OpenDir(dir.path());
    {
      util::Result<RunLock> lock = TakeRunLock(at.get(), ".f.lock", -1, "f");
      ASSERT_TRUE(lock.ok()) << lock.error().message();
      struct stat st {};
      ASSERT_EQ(lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, geteuid());
    }
    EXPECT_EQ(ReadFile(target), "kept\n");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"target"});
  }
}

}  // namespace
}  // namespace tovrik::system

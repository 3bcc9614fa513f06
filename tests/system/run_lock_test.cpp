// The lock that keeps two runs out of the same work: held by one at a time,
// waited for a bounded time with one message, and gone when let go.

#include "system/run_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/root.h"
#include "support/temp_dir.h"
#include "tklog/tklog.h"

namespace tovrik::system {
namespace {

using namespace std::chrono_literals;

class RunLockTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  Fd folder_{open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::string path_ = dir_.file(".lock");

  util::Result<RunLock> Take(std::chrono::milliseconds wait = 200ms) {
    return RunLock::Take(folder_.get(), ".lock", path_, wait);
  }
};

TEST_F(RunLockTest, HeldByOneAtATimeAndGoneWhenLetGo) {
  std::optional<util::Result<RunLock>> first(Take());
  ASSERT_TRUE(first->ok()) << first->error().message();
  EXPECT_EQ(testutil::ModeOf(path_), 0600u);

  testutil::LogCapture log(tklog::WARN);
  const auto start = std::chrono::steady_clock::now();
  util::Result<RunLock> second = Take();
  ASSERT_FALSE(second.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(second.error().message(),
            "another tovrik run still holds " + path_ + " after waiting 0.2 s");
  EXPECT_EQ(log.Err(), "WARN   : waiting for another tovrik run to finish: " + path_ + "\n");

  first.reset();
  EXPECT_EQ(testutil::ListDir(dir_.path()), std::vector<std::string>{});
  util::Result<RunLock> third = Take();
  EXPECT_TRUE(third.ok()) << third.error().message();
}

// A lock file that another user could open could be held by them for ever.
TEST_F(RunLockTest, LockFileOfAnotherUserIsRefused) {
  TOVRIK_SKIP_UNLESS_ROOT();
  testutil::WriteFile(path_, "");
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  util::Result<RunLock> lock = Take();
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(),
            "unsafe lock file " + path_ + ": owned by uid 65534, not the running user");
}

}  // namespace
}  // namespace tovrik::system

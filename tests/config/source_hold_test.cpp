// The hold of a record on the file it was read from: shared by copies, the
// file is closed when the last hold goes.

#include "config/source_hold.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "config/source_file.h"

namespace tovrik::config {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(SourceHold, TheFileStaysOpenWhileAnyCopyHoldsIt) {
  auto* file = new SourceFile;
  file->fd = system::Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int fd = file->fd.get();
  ASSERT_TRUE(IsOpen(fd));

  std::optional<SourceHold> first(std::in_place, file);
  {
    SourceHold copy = *first;
    SourceHold moved = std::move(copy);
    EXPECT_EQ(copy.get(), nullptr);
    SourceHold assigned;
    assigned = moved;
    first.reset();
    EXPECT_EQ(moved.get(), file);
    EXPECT_EQ(assigned.get(), file);
    EXPECT_TRUE(IsOpen(fd));
    moved = SourceHold();
    EXPECT_EQ(moved.get(), nullptr);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(SourceHold().get(), nullptr);
}

}  // namespace
}  // namespace tovrik::config

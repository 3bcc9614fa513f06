// Telling the root folder from others, and one folder inside another, by
// what descriptors are open on, not by a path's text.

#include "system/empty_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "system/folder_trust.h"

namespace tovrik::system {
namespace {

using testutil::TempDir;

// The parent of the root is the root itself, so /.. and to-root/.. must count as root, while
// sub/.. leads back to the temporary folder and must not.
TEST(IsRootFolder, KnowsTheRootByItsDescriptor) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/", dir.file("to-root").c_str()), 0);
  const struct {
    std::string path;
    bool root;
  } cases[] = {
      {"/", true},
      {"/.", true},
      {"/..", true},
      {dir.file("to-root"), true},
      {dir.file("to-root") + "/..", true},
      {dir.path(), false},
      {dir.file("sub"), false},
      {dir.file("sub") + "/..", false},
  };
  for (const auto& c : cases) {
    // Without O_NOFOLLOW the open follows to-root, so the descriptor is on / and not on the link.
    Fd fd(open(c.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid()) << c.path;
    EXPECT_EQ(IsRootFolder(fd.get()), c.root) << c.path;
  }
}

// Within by what the descriptors are open on: a link names the same folder.
TEST(WithinFolder, GoesUpByDotDot) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("c").c_str(), 0755), 0);
  // A relative target is resolved from the link's own folder, so to-b leads to a/b.
  ASSERT_EQ(symlink("a/b", dir.file("to-b").c_str()), 0);
  // A folder is within itself, and the direction matters: a/b is in a, but a is not in a/b. By its
  // text to-b lies beside a, yet it opens a/b and so counts as inside.
  const struct {
    std::string inner;
    std::string outer;
    bool within;
  } cases[] = {
      {dir.file("a/b"), dir.file("a"), true},
      {dir.file("a"), dir.file("a"), true},
      {dir.file("to-b"), dir.file("a"), true},
      {dir.file("a"), dir.file("to-b"), false},
      {dir.file("a"), dir.file("a/b"), false},
      {dir.file("c"), dir.file("a"), false},
      {dir.file("a/b"), "/", true},
      {"/", dir.file("a"), false},
  };
  for (const auto& c : cases) {
    Fd inner(open(c.inner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd outer(open(c.outer.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Stops at a path that fails to open, so WithinFolder gets two valid descriptors.
    ASSERT_TRUE(inner.valid() && outer.valid()) << c.inner << " " << c.outer;
    EXPECT_EQ(WithinFolder(inner.get(), outer.get()), c.within) << c.inner << " in " << c.outer;
  }
}

}  // namespace
}  // namespace tovrik::system

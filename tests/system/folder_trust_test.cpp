// Which folders and links a walk trusts, and what it reaches.

#include "system/folder_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/root.h"
#include "support/temp_dir.h"

namespace tovrik::system {
namespace {

using testutil::TempDir;

struct stat StatOf(uid_t uid, mode_t mode) {
  struct stat st {};
  st.st_uid = uid;
  st.st_mode = S_IFDIR | mode;
  return st;
}

// A folder's sticky bit keeps others from replacing what is not theirs; a
// file's shields nothing, and neither does that of a folder holding files
// that others may not add to.
TEST(Distrust, FollowsTheOwnerAndWriteBits) {
  const uid_t me = geteuid();
  const uid_t other = me == 0 ? 65534 : me + 1;
  const std::string notOwner =
      "owned by uid " + std::to_string(other) + ", neither root nor the running user";
  const std::string holderRule =
      "; the folder that holds the key may be written by its owner alone, sticky bit or not";
  const struct {
    uid_t uid;
    mode_t mode;
    std::string folder;  // why, for a folder
    std::string file;    // why, for a file
    std::string holder;  // why, for the folder that holds the key
  } cases[] = {
      {0, 0755, "", "", ""},
      {me, 0700, "", "", ""},
      {0, 01777, "", "writable by its group and others",  // sticky, as /tmp
       "writable by its group and others" + holderRule},
      {me, 01757, "", "writable by others", "writable by others" + holderRule},
      {0, 0775, "writable by its group, without the sticky bit", "writable by its group",
       "writable by its group, without the sticky bit"},
      {0, 0757, "writable by others, without the sticky bit", "writable by others",
       "writable by others, without the sticky bit"},
      {me, 0777, "writable by its group and others, without the sticky bit",
       "writable by its group and others",
       "writable by its group and others, without the sticky bit"},
      {other, 0755, notOwner, notOwner, notOwner},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Distrust(StatOf(c.uid, c.mode)), c.folder) << c.uid << " " << std::oct << c.mode;
    EXPECT_EQ(DistrustHolder(StatOf(c.uid, c.mode), "the key"), c.holder)
        << c.uid << " " << std::oct << c.mode;
    struct stat file = StatOf(c.uid, c.mode);
    file.st_mode = S_IFREG | c.mode;
    EXPECT_EQ(DistrustFile(file), c.file) << c.uid << " " << std::oct << c.mode;
  }
  EXPECT_EQ(DistrustLink(StatOf(other, 0777)), notOwner);
  EXPECT_EQ(DistrustLink(StatOf(0, 0777)), "");
}

// The walk reaches the same folder as the path does, through "..", "." and
// links of the running user, relative to the working folder too; it makes
// missing folders on request.
TEST(OpenTrustedFolder, ReachesWhatThePathNames) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a/b", dir.file("link").c_str()), 0);
  struct stat want {};
  ASSERT_EQ(stat(dir.file("a/b").c_str(), &want), 0);

  for (const std::string& path : {dir.file("a/b"), dir.file("link"), dir.file("a/./b/"),
                                  dir.file("a/b/../b"), dir.file("link/../b")}) {
    util::Result<OpenFolder> folder = OpenTrustedFolder(path);
    ASSERT_TRUE(folder.ok()) << path << ": " << folder.error().message();
    struct stat got {};
    ASSERT_EQ(fstat(folder->fd.get(), &got), 0);
    EXPECT_EQ(got.st_ino, want.st_ino) << path;
  }

  util::Result<OpenFolder> missing = OpenTrustedFolder(dir.file("a/c/d"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + dir.file("a/c") + ": no such file or directory");

  util::Result<OpenFolder> made = OpenTrustedFolder(dir.file("a/c/d"), {.create = true});
  ASSERT_TRUE(made.ok()) << made.error().message();
  struct stat st {};
  ASSERT_EQ(stat(dir.file("a/c/d").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  util::Result<FolderAndName> parent = OpenParentTrusted(dir.file("link/file"), false);
  ASSERT_TRUE(parent.ok()) << parent.error().message();
  EXPECT_EQ(parent->name, "file");
  EXPECT_EQ(parent->folder.path, dir.file("a/b"));
}

// A link another user owns is not followed; with a place to note it, the
// walk goes on.
TEST(OpenTrustedFolder, RefusesOrNotesALinkOfAnotherUser) {
  TOVRIK_SKIP_UNLESS_ROOT();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("link").c_str(), 65534, 65534), 0);

  util::Result<OpenFolder> refused = OpenTrustedFolder(dir.file("link"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "unsafe link " + dir.file("link") +
                ": owned by uid 65534, neither root nor the running user");

  std::string noted;
  util::Result<OpenFolder> walked = OpenTrustedFolder(dir.file("link"), {.distrust = &noted});
  ASSERT_TRUE(walked.ok()) << walked.error().message();
  EXPECT_EQ(walked->path, dir.file("real"));
  EXPECT_EQ(noted, refused.error().message());
}

}  // namespace
}  // namespace tovrik::system

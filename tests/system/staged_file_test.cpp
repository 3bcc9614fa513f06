// The staged replacement of a file, step by step, as the key store uses it:
// nothing changes before the commit, and the mode rules of both policies.

#include "system/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tovrik::system {
namespace {

using util::Error;
using util::Status;

using testutil::ListDir;
using testutil::ModeOf;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Sets the file creation mask for one test.
class Umask {
 public:
  // umask() returns the mask it replaces, so one call installs the new mask and saves the old one
  // for the destructor. The mask belongs to the whole process and would otherwise carry over into
  // later tests.
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// Runs the steps that come before a commit, in their fixed order, and returns the first failure
// without trying the rest. Commit is left to the caller so that a test can look at the folder in
// between.
Status Stage(StagedFile& file, std::string_view data) {
  if (Status st = file.Probe(); !st.ok()) return st;
  if (Status st = file.Create(); !st.ok()) return st;
  return file.Write(data);
}

TEST(StagedFile, NothingChangesBeforeTheCommitAndNoTemporaryFileOutlivesIt) {
  TempDir dir;
  const std::string path = dir.file("file");
  WriteFile(path, "old\n", 0640);
  {
    // This block ends without a Commit, so the destructor has to drop the staged file; the checks
    // after the brace depend on it.
    StagedFile file(path, {0644, false});
    ASSERT_TRUE(Stage(file, "new\n").ok());
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(ListDir(dir.path()).size(), 2u) << "the staged file lies beside the file";
  }
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"file"});

  StagedFile file(path, {0644, false});
  ASSERT_TRUE(Stage(file, "new\n").ok());
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadFile(path), "new\n");
  // The file replaced had 0640, and that wins over the 0644 of the policy.
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"file"});
}

struct ModeCase {
  const char* name;
  StagedMode policy;
  int existing;  // the mode of the file replaced; -1 for none
  mode_t mask;
  mode_t want;
};

// Lets gtest name the case in a failure message instead of dumping the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class StagedModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StagedModeTest, GivesTheModeOfThePolicy) {
  const ModeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("file");
  // Written before the case's mask is set, so the mask bears only on the staging and the commit.
  if (c.existing >= 0) WriteFile(path, "old\n", static_cast<mode_t>(c.existing));
  const Umask mask(c.mask);
  StagedFile file(path, c.policy);
  ASSERT_TRUE(Stage(file, "new\n").ok());
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(ModeOf(path), c.want);
}

// A new file under an unforced policy loses the mask's bits: 0644 without 027 is 0640. An existing
// file keeps its own mode whatever the mask, so 0604 survives 077. A forced mode ignores both:
// creating with 0600 under 0277 alone would leave 0400, yet 0600 is wanted.
INSTANTIATE_TEST_SUITE_P(
    Policies, StagedModeTest,
    ::testing::Values(ModeCase{"NewFileLessTheMask", {0644, false}, -1, 027, 0640},
                      ModeCase{"ExistingKeepsItsMode", {0644, false}, 0604, 077, 0604},
                      ModeCase{"ExistingKeepsSetIdBits", {0644, false}, 02750, 022, 02750},
                      ModeCase{"ForcedOnANewFileDespiteTheMask", {0600, true}, -1, 0277, 0600},
                      ModeCase{"ForcedOverAnOpenFile", {0600, true}, 0666, 022, 0600}),
    [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST(StagedFile, ProbeRefusesWhatCannotBeAFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
  WriteFile(dir.file("plain"), "", 0644);
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"", "open : no such file or directory"},
      {dir.file("dir"), "open " + dir.file("dir") + ": is a directory"},
      {dir.file("plain") + "/below", "open " + dir.file("plain") + "/below: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    StagedFile file(c.path, {0644, false});
    // Probe alone has to report these paths, before Create is tried.
    const Status st = file.Probe();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.want);
  }
  // Only the two entries made above are left, so a refused probe leaves nothing behind.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"dir", "plain"}));
}

// Without the in-place fallback a file of several names is split: the other
// name keeps the old content and nothing is written through it.
TEST(StagedFile, AHardLinkIsSplit) {
  TempDir dir;
  const std::string path = dir.file("file");
  WriteFile(path, "old\n", 0644);
  ASSERT_EQ(link(path.c_str(), dir.file("other").c_str()), 0);
  // The forced 0600 differs from the 0644 of the linked file, so the last check also shows that
  // the mode change does not reach the other name.
  StagedFile file(path, {0600, true});
  ASSERT_TRUE(Stage(file, "new\n").ok());
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(ReadFile(dir.file("other")), "old\n");
  EXPECT_EQ(ModeOf(dir.file("other")), 0644u);
}

}  // namespace
}  // namespace tovrik::system

/*
 * Exercises writing a configuration record to disk and checks what is left there on success and on
 * failure. The fixture gives each test a folder, a target path in it and the text of a fresh
 * record; the test persists, then compares content, inode, owner, folder listing and captured log.
 * The listing would show a leftover temporary file, and the inode tells a replaced file from one
 * written in place. Cases that need fewer rights, a size limit or a private mount run in a forked
 * child, whose outcome comes back as text through a pipe.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/root.h"
#include "support/temp_dir.h"
#include "tklog/tklog.h"

namespace tovrik::config {
namespace {

constexpr uid_t kNobody = 65534;

using testutil::ListDir;
using testutil::ReadFile;
using testutil::WriteFile;

// Uses lstat, so a symbolic link is reported as the link itself; the link tests depend on that. A
// failed call is recorded as a test failure and yields a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Runs body in a child process and hands back what it returned.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe failed>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Whatever body finds must be returned as text, because a failed expectation in the child
    // would not reach the parent's results. The child then leaves through _exit, so no fixture
    // destructor runs there and the temporary folders stay for the parent to inspect.
    const std::string result = body();
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[4096];
  // End of file arrives only when every write end is closed, which is why the parent has closed
  // its own. Reading before waiting also keeps a child with much output from blocking on a full
  // pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives this marker too, so a crash cannot pass for an empty,
  // successful answer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return result;
}

// Drops to the unprivileged user; a non-empty text on failure.
std::string DropPrivileges() {
  // The groups go first, since changing them needs the rights that the user change gives up.
  // Setting the real, effective and saved ids together leaves the child no way back to root.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    return "<cannot drop privileges>";
  }
  return "";
}

// The expected text is dumped from the record that New() has just made, and PersistTo writes the
// record that Get() returns.
class Persist : public testing::Test {
 protected:
  void SetUp() override {
    UseFolder(tmp_.path());
    auto text = New()->Dump();
    ASSERT_TRUE(text.ok());
    text_ = *text;
  }

  // For a test that runs as the unprivileged user: a folder under /tmp, which
  // that user reaches whatever TMPDIR is.
  void UseASharedFolder() {
    // Call this before using path_ or dir_, as both move to the new folder. The optional keeps
    // that folder in existence until the fixture goes.
    shared_.emplace(testutil::kSharedTmp);
    UseFolder(shared_->path());
  }

  util::Status PersistTo(const std::string& path) { return Get()->PersistToFile(path); }
  // Both streams are joined, so an exact comparison also proves that no further line was logged on
  // either.
  std::string Logged() const { return log_.Out() + log_.Err(); }

  testutil::TempDir tmp_;
  std::optional<testutil::TempDir> shared_;
  // Captures from DEBUG up, because the line for a successful write is logged at that level.
  testutil::LogCapture log_{tklog::DEBUG};
  std::string dir_;
  std::string path_;
  std::string text_;

 private:
  void UseFolder(const std::string& dir) {
    dir_ = dir;
    // Other users may walk the folder, not write it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    path_ = dir_ + "/tovrik.conf";
  }
};

TEST_F(Persist, ReplacesALongerFileWholeAndLogsAtDebug) {
  // The old content is far longer than the new, so writing over it without truncating would leave
  // a tail of it behind.
  WriteFile(path_, std::string(100000, 'x') + "\nold: content\n", 0644);
  ASSERT_TRUE(PersistTo(path_).ok());
  EXPECT_EQ(ReadFile(path_), text_);
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
  EXPECT_EQ(Logged(), "DEBUG  : persisted: " + path_ + "\n");
}

// WriteBack writes to the file the record was read from, and to no other.
TEST_F(Persist, WriteBackGoesToTheFileRead) {
  EXPECT_FALSE(New()->WriteBack().ok()) << "a record read from no file";
  WriteFile(path_, "ipaddr: 127.0.0.1\n", 0644);
  TovrikYaml* conf = New();
  ASSERT_TRUE(conf->Read(path_, false).ok());
  ASSERT_TRUE(conf->WriteBack().ok());
  // The file held a single setting but comes back as the full dump of the record, including the
  // address read from it.
  auto text = conf->Dump();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(ReadFile(path_), *text);
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
}

TEST_F(Persist, NewFileGetsTheCreationModeLessTheMask) {
  // The mask belongs to the whole process, so it is restored before an assertion can leave the
  // test early.
  const mode_t old = ::umask(027);
  const util::Status st = PersistTo(path_);
  ::umask(old);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(ReadFile(path_), text_);
  // Mask 027 removes group write and all rights of others, which leaves 0640.
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0640u);
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
}

TEST_F(Persist, KeepsOwnerAndModeOfTheReplacedFile) {
  TOVRIK_SKIP_UNLESS_ROOT();
  // An unusual mode and foreign ids, so that a file made with the defaults of the process could
  // not match by chance.
  WriteFile(path_, "old\n", 0604);
  ASSERT_EQ(::chown(path_.c_str(), 1234, 5678), 0);
  const ino_t before = StatOf(path_).st_ino;
  ASSERT_TRUE(PersistTo(path_).ok());
  const struct stat st = StatOf(path_);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // A new file that is complete before it takes the old one's name exists beside it for a while,
  // so the two cannot share an inode.
  EXPECT_NE(st.st_ino, before) << "the file was rewritten in place, not replaced";
  EXPECT_EQ(ReadFile(path_), text_);
}

TEST_F(Persist, ReplacesWhatASymbolicLinkPointsToAndKeepsTheLink) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0755), 0);
  WriteFile(dir_ + "/real/target.conf", "old\n", 0644);
  // link -> middle -> real/target.conf, both relative.
  ASSERT_EQ(::symlink("real/target.conf", (dir_ + "/middle").c_str()), 0);
  ASSERT_EQ(::symlink("middle", path_.c_str()), 0);
  ASSERT_TRUE(PersistTo(path_).ok());
  EXPECT_TRUE(S_ISLNK(StatOf(path_).st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir_ + "/middle").st_mode));
  EXPECT_EQ(ReadFile(dir_ + "/real/target.conf"), text_);
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"middle", "real", "tovrik.conf"}));
  EXPECT_EQ(ListDir(dir_ + "/real"), std::vector<std::string>{"target.conf"});
  // The log names the path as given, not the file at the end of the links.
  EXPECT_EQ(Logged(), "DEBUG  : persisted: " + path_ + "\n");

  // A link to a file not there yet: the file is created, the link kept.
  const std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(::symlink((dir_ + "/real/new.conf").c_str(), dangling.c_str()), 0);
  ASSERT_TRUE(PersistTo(dangling).ok());
  EXPECT_TRUE(S_ISLNK(StatOf(dangling).st_mode));
  EXPECT_EQ(ReadFile(dir_ + "/real/new.conf"), text_);
}

TEST_F(Persist, MissingFolderFailsAtOpenWithOneErrorLine) {
  const std::string path = dir_ + "/no/such/dir/tovrik.conf";
  const util::Status st = PersistTo(path);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "open " + path + ": no such file or directory");
  EXPECT_EQ(Logged(), "ERROR  : open " + path + ": no such file or directory\n");
  // The missing parent folders are not created along the way.
  EXPECT_TRUE(ListDir(dir_).empty());
}

TEST_F(Persist, AFolderIsNoFileToWrite) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  const util::Status st = PersistTo(path_);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "open " + path_ + ": is a directory");
  EXPECT_EQ(Logged(), "ERROR  : open " + path_ + ": is a directory\n");
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
}

TEST_F(Persist, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string old = "old: content\n" + std::string(50, '#') + "\n";
  WriteFile(path_, old, 0644);
  // The new text is larger than the child may write.
  ASSERT_GT(text_.size(), 200u);
  const std::string message = InChild([&] {
    // By default this signal kills a process that writes past its limit. Ignored, it lets the
    // write fail with an error that can be reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 200 bytes, which the assertion above makes too small for the
    // text. They bind the child alone.
    const rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("<setrlimit failed>");
    const util::Status st = PersistTo(path_);
    return st.ok() ? std::string("<succeeded>") : st.error().message();
  });
  // The message names the target path, whichever file was being written.
  EXPECT_EQ(message, "write " + path_ + ": file too large");
  EXPECT_EQ(ReadFile(path_), old);
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
  EXPECT_EQ(Logged(), "") << "write failures are returned, not logged";
}

TEST_F(Persist, ReadOnlyFileIsNotReplacedByAnotherUser) {
  TOVRIK_SKIP_UNLESS_ROOT();
  UseASharedFolder();
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the folder would allow a rename
  WriteFile(path_, "old\n", 0444);
  // Root passes file permission checks, so the refusal only shows after the rights are dropped.
  const std::string message = InChild([&] {
    if (std::string e = DropPrivileges(); !e.empty()) return e;
    const util::Status st = PersistTo(path_);
    return st.ok() ? std::string("<succeeded>") : st.error().message();
  });
  EXPECT_EQ(message, "open " + path_ + ": permission denied");
  EXPECT_EQ(Logged(), "ERROR  : open " + path_ + ": permission denied\n");
  EXPECT_EQ(ReadFile(path_), "old\n");
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
}

TEST_F(Persist, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  TOVRIK_SKIP_UNLESS_ROOT();
  UseASharedFolder();
  // The folder is 0755 and owned by root, so the unprivileged user can write this file but cannot
  // create another beside it.
  WriteFile(path_, std::string(5000, 'o'), 0666);
  const ino_t before = StatOf(path_).st_ino;
  const std::string message = InChild([&] {
    if (std::string e = DropPrivileges(); !e.empty()) return e;
    const util::Status st = PersistTo(path_);
    return st.ok() ? std::string("") : st.error().message();
  });
  EXPECT_EQ(message, "");
  EXPECT_EQ(ReadFile(path_), text_);
  const struct stat st = StatOf(path_);
  EXPECT_EQ(st.st_ino, before);
  // A file newly made by the child would belong to the unprivileged user, so root as owner
  // confirms the old file was kept.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
  EXPECT_EQ(Logged(), "DEBUG  : persisted: " + path_ + "\n");

  // No file yet, and no right to make one: refused as the open would be.
  const std::string fresh = dir_ + "/fresh.conf";
  EXPECT_EQ(InChild([&] {
              if (std::string e = DropPrivileges(); !e.empty()) return e;
              const util::Status s = PersistTo(fresh);
              return s.ok() ? std::string("<succeeded>") : s.error().message();
            }),
            "open " + fresh + ": permission denied");
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"tovrik.conf"});
}

TEST_F(Persist, AFileOfSeveralNamesIsWrittenInPlace) {
  WriteFile(path_, "old\n", 0644);
  const std::string other = dir_ + "/other-name";
  // Two names now share one inode. Renaming a new file over path_ would leave the old text under
  // the other name.
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  ASSERT_TRUE(PersistTo(path_).ok());
  EXPECT_EQ(ReadFile(path_), text_);
  EXPECT_EQ(ReadFile(other), text_);
}

TEST_F(Persist, AFileMountedOnItsOwnIsWrittenInPlace) {
  const std::string source = dir_ + "/source.conf";
  WriteFile(source, std::string(3000, 'o'), 0644);
  WriteFile(path_, "", 0644);
  const std::string message = InChild([&] {
    // The child gets its own mount namespace, and marking the tree private keeps the bind mount
    // from spreading to the parent's. A rename cannot replace a mount point, so the text has to go
    // into the mounted file.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("<no mount namespace>");
    }
    const util::Status st = PersistTo(path_);
    return st.ok() ? std::string("") : st.error().message();
  });
  if (message == "<no mount namespace>") GTEST_SKIP() << "cannot bind-mount here";
  EXPECT_EQ(message, "");
  // The parent does not see the mount, so it reads the source file, where the write through path_
  // must have landed.
  EXPECT_EQ(ReadFile(source), text_);
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"source.conf", "tovrik.conf"}));
}

}  // namespace
}  // namespace tovrik::config

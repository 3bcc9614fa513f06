// When the key store is (re)generated and what becomes of the files already
// there, also when generation fails halfway.

#include "services/key_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.h"
#include "support/root.h"
#include "tklog/tklog.h"
#include "util/write_all.h"

namespace tovrik::services {
namespace {

using testutil::ModeOf;
using testutil::ReadFile;
using testutil::RunCommand;
using testutil::WriteFile;

constexpr uid_t kNobody = 65534;

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMask_ = umask(022);
    conf_ = &testutil::FreshConfig(dir_.path());
    conf_->Tovrik->TLSEnabledP = true;
  }
  void TearDown() override { umask(savedMask_); }

  std::string Store() const { return dir_.path() + "/tovrik/tls"; }
  std::string KeyFile() const { return Store() + "/tovrik.key"; }
  std::string CertFile() const { return Store() + "/tovrik.crt"; }

  void MakeStore() const { std::filesystem::create_directories(Store()); }

  /// The names in the store, sorted, one a line.
  std::string Listing() const { return testutil::Listing(Store()); }

  /// The DNS and IP names of the certificate as openssl prints them.
  std::string AltNames() const {
    return RunCommand({"openssl", "x509", "-in", CertFile(), "-noout", "-ext", "subjectAltName"})
        .output;
  }

  bool KeyMatchesCert() const {
    testutil::CommandResult a =
        RunCommand({"openssl", "x509", "-in", CertFile(), "-noout", "-pubkey"});
    testutil::CommandResult b = RunCommand({"openssl", "pkey", "-in", KeyFile(), "-pubout"});
    return a.status == 0 && b.status == 0 && a.output == b.output;
  }

  testutil::TempDir dir_;
  config::TovrikYaml* conf_ = nullptr;
  mode_t savedMask_ = 0;
};

void ExpectOwner(const std::string& path, uid_t uid, gid_t gid) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_uid, uid) << path;
  EXPECT_EQ(st.st_gid, gid) << path;
}

TEST_F(KeyStoreTest, SwitchedOffDoesNothingEvenWhenForced) {
  for (const std::optional<bool> tls : {std::optional<bool>(), std::optional<bool>(false)}) {
    for (const bool force : {false, true}) {
      conf_->Tovrik->TLSEnabledP = tls;
      testutil::LogCapture log(tklog::DEBUG);
      util::Result<bool> generated = TLS(force);
      ASSERT_TRUE(generated.ok()) << generated.error().message();
      EXPECT_FALSE(*generated);
      EXPECT_EQ(log.Out(), "");
      EXPECT_EQ(log.Err(), "");
      EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/tovrik"));
    }
  }
}

TEST_F(KeyStoreTest, CompleteStoreIsLeftAlone) {
  MakeStore();
  WriteFile(KeyFile(), "not really a key\n");
  WriteFile(CertFile(), "not really a certificate\n");
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, KeyFile().c_str(), past, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, CertFile().c_str(), past, 0), 0);

  testutil::LogCapture log(tklog::INFO);
  util::Result<bool> generated = TLS(false);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_FALSE(*generated);
  EXPECT_EQ(log.Out(), "TLS keys already exist in " + Store() + "\n");
  EXPECT_EQ(log.Err(), "");
  EXPECT_EQ(ReadFile(KeyFile()), "not really a key\n");
  EXPECT_EQ(ReadFile(CertFile()), "not really a certificate\n");
  for (const std::string& path : {KeyFile(), CertFile()}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << path;
  }
}

TEST_F(KeyStoreTest, KeystoreFolderThatIsAFileFailsBeforeGenerating) {
  WriteFile(dir_.path() + "/tovrik", "");
  testutil::LogCapture log(tklog::VERBOSE);
  util::Result<bool> generated = TLS(false);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error().message(), "could not create keystore directory: mkdir " +
                                             dir_.path() + "/tovrik: not a directory");
  EXPECT_EQ(log.Err(), "");  // no key was generated
}

// A partial store is regenerated whole. The old key was readable by all and
// owned by someone else: the new one belongs to the running user alone. The new
// certificate file gets the usual mode under the file creation mask.
TEST_F(KeyStoreTest, PartialStoreIsRegeneratedWithAPrivateKey) {
  TOVRIK_SKIP_UNLESS_ROOT();  // gives the old files another owner
  MakeStore();
  WriteFile(KeyFile(), "old key\n");
  ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
  ASSERT_EQ(chown(KeyFile().c_str(), kNobody, kNobody), 0);
  conf_->Ipaddr = "not-an-address";
  umask(027);

  testutil::LogCapture log(tklog::INFO);
  util::Result<bool> generated = TLS(false);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_TRUE(*generated);
  EXPECT_EQ(log.Out(), "TLS keys generated in " + Store() + "\n");
  EXPECT_EQ(log.Err(), "");
  EXPECT_NE(ReadFile(KeyFile()), "old key\n");
  EXPECT_TRUE(KeyMatchesCert());
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  ExpectOwner(KeyFile(), getuid(), getgid());
  EXPECT_EQ(ModeOf(CertFile()), 0640u);
  ExpectOwner(CertFile(), getuid(), getgid());
  EXPECT_EQ(AltNames(), "X509v3 Subject Alternative Name: \n    DNS:tovrik\n");
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
}

// Forced regeneration replaces both files; the certificate keeps its mode
// and owner, the key belongs to the running user.
TEST_F(KeyStoreTest, ForcedRegenerationKeepsOwnersAndCertificateMode) {
  TOVRIK_SKIP_UNLESS_ROOT();  // gives the old files another owner
  MakeStore();
  WriteFile(KeyFile(), "old key\n");
  WriteFile(CertFile(), "old cert\n");
  ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
  ASSERT_EQ(chmod(CertFile().c_str(), 0604), 0);
  ASSERT_EQ(chown(KeyFile().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(CertFile().c_str(), kNobody, 0), 0);
  conf_->Ipaddr = "10.1.1.5";
  conf_->Ipaddr6 = "";

  testutil::LogCapture log(tklog::WARN);
  util::Result<bool> generated = TLS(true);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_TRUE(*generated);
  EXPECT_TRUE(KeyMatchesCert());
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(CertFile()), 0604u);
  ExpectOwner(KeyFile(), getuid(), getgid());
  ExpectOwner(CertFile(), kNobody, 0);
  EXPECT_EQ(AltNames(), "X509v3 Subject Alternative Name: \n    IP Address:10.1.1.5, DNS:tovrik\n");
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
}

// A key file that is a symbolic link is refused before a key is made: the
// link and the file it points to stay as they were.
TEST_F(KeyStoreTest, SymbolicLinkedKeyFileIsRefused) {
  MakeStore();
  const std::string elsewhere = dir_.path() + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string real = elsewhere + "/real.key";
  WriteFile(real, "old key\n");
  ASSERT_EQ(symlink(real.c_str(), KeyFile().c_str()), 0);

  testutil::LogCapture log(tklog::VERBOSE);
  util::Result<bool> generated = TLS(true);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error().message(),
            "failed to open key file for writing: open " + KeyFile() + ": is a symbolic link");
  struct stat st {};
  ASSERT_EQ(lstat(KeyFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(real), "old key\n");
  EXPECT_EQ(Listing(), "tovrik.key\n");
  EXPECT_EQ(testutil::Listing(elsewhere), "real.key\n");
}

// A host name that a certificate cannot hold (DNS names are ASCII letters,
// digits and hyphens) is refused before a key is made.
TEST_F(KeyStoreTest, NonAsciiHostNameIsRefused) {
  conf_->Fqdn = "h\xc3\xb6st.example";
  util::Result<bool> generated = TLS(false);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error().message(),
            "invalid fqdn \"h\xc3\xb6st.example\": only letters, digits, hyphens and dots may "
            "form a host name");
  EXPECT_EQ(Listing(), "");
}

// A directory where one of the files goes: the step fails with that file's
// phrase and the other file stays as it was.
struct BlockedCase {
  const char* name;
  const char* blocked;  // the file that is a directory
  const char* other;
  const char* phrase;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedFileTest : public KeyStoreTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedFileTest, FailsAndLeavesTheOtherFile) {
  const BlockedCase& c = GetParam();
  const std::string blocked = Store() + "/" + c.blocked;
  const std::string other = Store() + "/" + c.other;
  std::filesystem::create_directories(blocked);
  WriteFile(other, "previous contents\n");

  util::Result<bool> generated = TLS(false);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error().message(),
            std::string(c.phrase) + ": open " + blocked + ": is a directory");
  EXPECT_EQ(ReadFile(other), "previous contents\n");
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
}

INSTANTIATE_TEST_SUITE_P(Files, BlockedFileTest,
                         ::testing::Values(BlockedCase{"key", "tovrik.key", "tovrik.crt",
                                                       "failed to open key file for writing"},
                                           BlockedCase{"cert", "tovrik.crt", "tovrik.key",
                                                       "failed to open cert file for writing"}),
                         [](const ::testing::TestParamInfo<BlockedCase>& p) {
                           return p.param.name;
                         });

// Runs TLS(true) in a child whose files may grow only to limit bytes and
// gives the child's error message ("" on success).
std::string TLSWithFileSizeLimit(rlim_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    util::Result<bool> generated = TLS(true);
    if (!generated.ok()) (void)util::WriteAll(fds[1], generated.error().message());
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buf[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return message;
}

TEST_F(KeyStoreTest, WriteFailureLeavesThePreviousPair) {
  MakeStore();
  WriteFile(KeyFile(), "previous key\n");
  WriteFile(CertFile(), "previous certificate\n");

  // Room for the old files, not for a 4096-bit key.
  EXPECT_EQ(TLSWithFileSizeLimit(1024),
            "failed to write data to key file: write " + KeyFile() + ": file too large");
  EXPECT_EQ(ReadFile(KeyFile()), "previous key\n");
  EXPECT_EQ(ReadFile(CertFile()), "previous certificate\n");
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
}

}  // namespace
}  // namespace tovrik::services

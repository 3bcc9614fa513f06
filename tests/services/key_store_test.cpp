// When the key store is (re)generated and what becomes of the files already
// there, also when generation fails halfway or an earlier run left staged
// files. New pairs are prepared ones (data/pair_*.key, .crt), handed in as
// the key maker; the key module's own pairs are the certificate tests'.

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
#include <string_view>
#include <utility>
#include <vector>

#include "services/key_pair.h"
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

struct Prepared {
  std::string key;
  std::string cert;
};

const Prepared& PairA() {
  static const Prepared pair{ReadFile(std::string(TOVRIK_TEST_DATA) + "/pair_a.key"),
                             ReadFile(std::string(TOVRIK_TEST_DATA) + "/pair_a.crt")};
  return pair;
}
const Prepared& PairB() {
  static const Prepared pair{ReadFile(std::string(TOVRIK_TEST_DATA) + "/pair_b.key"),
                             ReadFile(std::string(TOVRIK_TEST_DATA) + "/pair_b.crt")};
  return pair;
}

// The key maker of these tests: every new pair is pair A, and the names it
// was asked for are kept; a certificate is read as the key's when both come
// from one prepared pair.
struct PreparedKeys {
  static inline CertificateNames asked;
  static inline int made = 0;

  static util::Result<KeyPair> Make(const CertificateNames& names) {
    asked = names;
    ++made;
    KeyPair pair;
    pair.key.text = PairA().key;
    pair.certificate = PairA().cert;
    return pair;
  }

  static util::Result<CertificateReport> Read(std::string_view key, std::string_view cert) {
    CertificateReport report;
    for (const Prepared* pair : {&PairA(), &PairB()}) {
      report.keyReadable = report.keyReadable || key == pair->key;
      report.certReadable = report.certReadable || cert == pair->cert;
      report.matchesKey = report.matchesKey || (key == pair->key && cert == pair->cert);
    }
    return report;
  }
};

const KeyMaker kPrepared{PreparedKeys::Make, PreparedKeys::Read};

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
      util::Result<bool> generated = TLS(force, kPrepared);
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

  testutil::LogCapture log(tklog::DEBUG);
  util::Result<bool> generated = TLS(false, kPrepared);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_FALSE(*generated);
  EXPECT_EQ(log.Out(), "INFO   : TLS keys already exist in " + Store() + "\n");
  // Left alone, but the admin learns that it is no certificate.
  EXPECT_EQ(log.Err(), "DEBUG  : Checking if path exists as a file: " + KeyFile() +
                           "\nDEBUG  : Checking if path exists as a file: " + CertFile() +
                           "\nWARN   : certificate " + CertFile() +
                           " cannot be read as PEM; to renew it, remove both files and run "
                           "\"tovrik config --all\"\n");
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
  util::Result<bool> generated = TLS(false, kPrepared);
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
  util::Result<bool> generated = TLS(false, kPrepared);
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
  EXPECT_EQ(PreparedKeys::asked.ipAddresses, std::vector<std::string>{});
  EXPECT_EQ(PreparedKeys::asked.dnsNames, std::vector<std::string>{"tovrik"});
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
  util::Result<bool> generated = TLS(true, kPrepared);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_TRUE(*generated);
  EXPECT_TRUE(KeyMatchesCert());
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(CertFile()), 0604u);
  ExpectOwner(KeyFile(), getuid(), getgid());
  ExpectOwner(CertFile(), kNobody, 0);
  EXPECT_EQ(PreparedKeys::asked.ipAddresses, std::vector<std::string>{"\x0a\x01\x01\x05"});
  EXPECT_EQ(PreparedKeys::asked.dnsNames, std::vector<std::string>{"tovrik"});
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
  util::Result<bool> generated = TLS(true, kPrepared);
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
  util::Result<bool> generated = TLS(false, kPrepared);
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

  util::Result<bool> generated = TLS(false, kPrepared);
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
    util::Result<bool> generated = TLS(true, kPrepared);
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

  // Room for the old files, not for the key.
  EXPECT_EQ(TLSWithFileSizeLimit(512),
            "failed to write data to key file: write " + KeyFile() + ": file too large");
  EXPECT_EQ(ReadFile(KeyFile()), "previous key\n");
  EXPECT_EQ(ReadFile(CertFile()), "previous certificate\n");
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
}

// Both files are checked, in that order, before a pair is made.
TEST_F(KeyStoreTest, ChecksBothFilesBeforeMakingKeys) {
  testutil::LogCapture log(tklog::DEBUG);
  util::Result<bool> generated = TLS(false, kPrepared);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_TRUE(*generated);
  EXPECT_EQ(log.Err(), "DEBUG  : Checking if path exists as a file: " + KeyFile() +
                           "\nDEBUG  : Checking if path exists as a file: " + CertFile() +
                           "\nVERBOSE: Generating new x509 keys in " + Store() + "\n");
  EXPECT_EQ(ReadFile(KeyFile()), PairA().key);
  EXPECT_EQ(ReadFile(CertFile()), PairA().cert);
}

// A name that exists counts as a file, whatever it is but a folder: a store
// of such names is complete and nothing in it changes.
TEST_F(KeyStoreTest, LinksOfAnyKindCompleteTheStore) {
  MakeStore();
  ASSERT_EQ(mkdir((dir_.path() + "/folder").c_str(), 0755), 0);
  for (const std::string& target : {dir_.path() + "/missing", dir_.path() + "/folder"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(CertFile());
    WriteFile(KeyFile(), "a key\n");
    ASSERT_EQ(symlink(target.c_str(), CertFile().c_str()), 0);
    PreparedKeys::made = 0;
    testutil::LogCapture log(tklog::INFO);
    util::Result<bool> generated = TLS(false, kPrepared);
    ASSERT_TRUE(generated.ok()) << generated.error().message();
    EXPECT_FALSE(*generated);
    EXPECT_EQ(log.Out(), "TLS keys already exist in " + Store() + "\n");
    EXPECT_EQ(PreparedKeys::made, 0);
    EXPECT_EQ(std::filesystem::read_symlink(CertFile()), target);
    EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
  }
}

// The folder that holds the key may be written by its owner alone: a sticky
// bit does not make a folder others may write safe for it, also when the
// store is complete.
TEST_F(KeyStoreTest, StickyStoreThatOthersMayWriteIsRefused) {
  MakeStore();
  WriteFile(KeyFile(), "planted key\n");
  WriteFile(CertFile(), "planted certificate\n");
  ASSERT_EQ(chmod(Store().c_str(), 01777), 0);
  util::Result<bool> generated = TLS(false, kPrepared);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error().message(),
            "could not create keystore directory: unsafe folder " + Store() +
                ": writable by its group and others; the folder that holds the key may be "
                "written by its owner alone, sticky bit or not");
  ASSERT_EQ(chmod(Store().c_str(), 01755), 0);
  generated = TLS(false, kPrepared);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
}

// What an earlier run left in the store, and what the next run makes of it.
struct LeftCase {
  const char* name;
  const Prepared* key;                                      // tovrik.key, or none
  const Prepared* cert;                                     // tovrik.crt, or none
  std::vector<std::pair<std::string, std::string>> staged;  // name, content
  const char* staysCert;  // "a", "b": the certificate afterwards; nullptr: a new pair is made
};

void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class LeftBehind : public KeyStoreTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftBehind, IsFinishedOrUndone) {
  const LeftCase& c = GetParam();
  MakeStore();
  if (c.key != nullptr) WriteFile(KeyFile(), c.key->key);
  if (c.cert != nullptr) WriteFile(CertFile(), c.cert->cert);
  for (const auto& [name, content] : c.staged) {
    if (content == "/") {
      ASSERT_EQ(mkdir((Store() + "/" + name).c_str(), 0755), 0);
    } else {
      WriteFile(Store() + "/" + name, content);
    }
  }
  PreparedKeys::made = 0;
  util::Result<bool> generated = TLS(false, kPrepared);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_EQ(*generated, c.staysCert == nullptr);
  EXPECT_EQ(PreparedKeys::made, c.staysCert == nullptr ? 1 : 0);
  const Prepared& expected = c.staysCert == nullptr || *c.staysCert == 'a' ? PairA() : PairB();
  EXPECT_EQ(ReadFile(CertFile()), expected.cert);
  EXPECT_EQ(Listing(), "tovrik.crt\ntovrik.key\n");
  EXPECT_TRUE(KeyMatchesCert());
}

const Prepared* const kA = &PairA();
const Prepared* const kB = &PairB();

INSTANTIATE_TEST_SUITE_P(
    Store, LeftBehind,
    ::testing::Values(
        // Cut short before the key went in place: the old pair stays.
        LeftCase{"BothStaged", kB, kB, {{".tovrik.key.new", "k"}, {".tovrik.crt.new", "c"}}, "b"},
        LeftCase{"PartsOfAComplete",
                 kB,
                 kB,
                 {{".tovrik.key.part", "k"}, {".tovrik.crt.part", "c"}, {".tovrik.lock", ""}},
                 "b"},
        // Cut short between the key and the certificate: the certificate of
        // the key in place goes in place.
        LeftCase{"CertificateOfTheKey", kA, nullptr, {{".tovrik.crt.new", PairA().cert}}, "a"},
        LeftCase{"CertificateOfTheKeyOverAnOld", kA, kB, {{".tovrik.crt.new", PairA().cert}}, "a"},
        // Anything else staged is not the key's: a good pair stays, and a
        // key without its certificate gets a new pair.
        LeftCase{"GarbageBesideAGoodPair", kB, kB, {{".tovrik.crt.new", "garbage"}}, "b"},
        LeftCase{"FolderBesideAGoodPair", kB, kB, {{".tovrik.crt.new", "/"}}, "b"},
        LeftCase{
            "CertificateOfAnotherKey", kA, nullptr, {{".tovrik.crt.new", PairB().cert}}, nullptr},
        LeftCase{
            "AnotherKeysBesideAWrongPair", kA, kB, {{".tovrik.crt.new", PairB().cert}}, nullptr}),
    [](const ::testing::TestParamInfo<LeftCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tovrik::services

// The key store made by "config --all" as root on a machine shared with
// another user (uid 65534): folders and files that user controls, entries that
// are no regular files, two runs at once, and runs killed at exact points.
// The runs use the prepared pair (PreparedKeysBinary): the store is tested
// here, the making of keys elsewhere.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "controller_conf.h"
#include "harness.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

constexpr uid_t kNobody = 65534;
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};

// Runs argv as uid 65534 and expects it to succeed.
void AsNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), kAsNobody.begin(), kAsNobody.end());
  RunResult r = RunProgram(argv);
  ASSERT_EQ(r.status, 0) << argv.back() << ": " << r.err;
}

using testutil::Owner;
using testutil::OwnerOf;

class SharedHost : public testing::Test {
 public:
  void SetUp() override {
    TOVRIK_SKIP_UNLESS_ROOT();
    // The other user may enter the test's folder, not write it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }

  TempDir dir{testutil::kSharedTmp};
  std::string sysconfdir = dir.file("etc");
  std::string fqdn = "ctl.example";

  std::string Store() const { return sysconfdir + "/tovrik/tls"; }
  std::string Key() const { return Store() + "/tovrik.key"; }
  std::string Cert() const { return Store() + "/tovrik.crt"; }

  void MakeFolders(const std::string& path) const {
    std::string prefix;
    for (std::size_t pos = dir.path().size() + 1; pos != std::string::npos;) {
      const std::size_t end = path.find('/', pos);
      prefix = path.substr(0, end);
      mkdir(prefix.c_str(), 0755);
      pos = end == std::string::npos ? end : end + 1;
    }
  }

  std::string WriteConf() const {
    return dir.write("tovrik.conf",
                     "fqdn: " + fqdn + "\n" + ControllerConf(sysconfdir, "  tls: true\n"));
  }

  RunResult Run(std::vector<std::string> wrapper = {}) const {
    RunOptions opts;
    opts.wrapper = std::move(wrapper);
    AllowTracing(opts);
    return RunTovrikWithPreparedKeys({"--tovrikconf", WriteConf(), "config", "--all"}, opts);
  }

  void ExpectMatchingPair() const {
    const std::string keyModulus = Openssl({"rsa", "-in", Key(), "-noout", "-modulus"});
    EXPECT_FALSE(keyModulus.empty());
    EXPECT_EQ(Openssl({"x509", "-in", Cert(), "-noout", "-modulus"}), keyModulus);
  }
};

const std::string kNoSystemd =
    "WARN   : Not (re)starting Tovrik server: no systemd name configured\n";

// A folder on the way to the store, or the store, that another user could
// write or replace ends the run before anything is made, with an error that
// names it and says why.
struct UnsafeCase {
  const char* name;
  void (*arrange)(const SharedHost&);
  const char* folder;  // below the test's folder
  const char* why;
  const char* kind = "folder";
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class UnsafeFolder : public SharedHost, public testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeFolder, IsRefusedByName) {
  const UnsafeCase& c = GetParam();
  const std::string secret = dir.write("secret", "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  c.arrange(*this);
  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("ERROR: could not create keystore directory: unsafe ") + c.kind +
                       " " + dir.file(c.folder) + ": " + c.why + "\n");
  EXPECT_EQ(ReadFile(secret), "root only\n");
  EXPECT_EQ(ListDir(dir.file("elsewhere")), std::vector<std::string>{});
}

constexpr char kNotOwner[] = "owned by uid 65534, neither root nor the running user";

INSTANTIATE_TEST_SUITE_P(
    E2e, UnsafeFolder,
    testing::Values(
        // The other user owns the store and links the certificate to a
        // root-only file.
        UnsafeCase{"StoreOfAnotherUser",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.Store());
                     ASSERT_EQ(chown(host.Store().c_str(), kNobody, kNobody), 0);
                     AsNobody({"ln", "-s", host.dir.file("secret"), host.Cert()});
                   },
                   "etc/tovrik/tls", kNotOwner},
        UnsafeCase{"FolderWritableByOthers",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.sysconfdir);
                     ASSERT_EQ(chmod(host.sysconfdir.c_str(), 0777), 0);
                   },
                   "etc", "writable by its group and others, without the sticky bit"},
        UnsafeCase{"FolderWritableByOthersOnly",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.sysconfdir);
                     ASSERT_EQ(chmod(host.sysconfdir.c_str(), 0757), 0);
                   },
                   "etc", "writable by others, without the sticky bit"},
        UnsafeCase{"FolderWritableByItsGroup",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.sysconfdir + "/tovrik");
                     ASSERT_EQ(chmod((host.sysconfdir + "/tovrik").c_str(), 0775), 0);
                   },
                   "etc/tovrik", "writable by its group, without the sticky bit"},
        // The folder that holds the key gets no exception for its sticky
        // bit: the other user planted a pair of their own in it.
        UnsafeCase{"StickyStoreOthersMayWrite",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.Store());
                     ASSERT_EQ(chmod(host.Store().c_str(), 01777), 0);
                     AsNobody({"touch", host.Key(), host.Cert()});
                   },
                   "etc/tovrik/tls",
                   "writable by its group and others; the folder that holds the key may be "
                   "written by its owner alone, sticky bit or not"},
        // A sticky folder is fine, but the link the other user made in it
        // to send the store elsewhere is not followed.
        UnsafeCase{"LinkOfAnotherUser",
                   [](const SharedHost& host) {
                     host.MakeFolders(host.sysconfdir + "/tovrik");
                     host.MakeFolders(host.dir.file("elsewhere"));
                     ASSERT_EQ(chmod((host.sysconfdir + "/tovrik").c_str(), 01777), 0);
                     AsNobody({"ln", "-s", host.dir.file("elsewhere"), host.Store()});
                   },
                   "etc/tovrik/tls", kNotOwner, "link"}),
    [](const testing::TestParamInfo<UnsafeCase>& p) { return p.param.name; });

// Names of the store that are no regular file: a link to a root-only file,
// one that dangles or leads to a folder, a device, a FIFO.
struct OddCase {
  const char* name;
  void (*make)(const std::string& cert, const std::string& secret);
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

const OddCase kOddNames[] = {
    {"LinkToARootOnlyFile",
     [](const std::string& cert, const std::string& secret) {
       ASSERT_EQ(symlink(secret.c_str(), cert.c_str()), 0);
     }},
    {"DanglingLink", [](const std::string& cert,
                        const std::string&) { ASSERT_EQ(symlink("missing", cert.c_str()), 0); }},
    {"LinkToAFolder",
     [](const std::string& cert, const std::string&) { ASSERT_EQ(symlink("/", cert.c_str()), 0); }},
    {"NullDevice",
     [](const std::string& cert, const std::string&) {
       ASSERT_EQ(mknod(cert.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       ASSERT_EQ(chmod(cert.c_str(), 0666), 0);
     }},
    {"Fifo",
     [](const std::string& cert, const std::string&) { ASSERT_EQ(mkfifo(cert.c_str(), 0644), 0); }},
};

// Such a name at the certificate's place, examined without being opened.
class OddName : public SharedHost, public testing::WithParamInterface<OddCase> {
 protected:
  void SetUp() override {
    SharedHost::SetUp();
    if (IsSkipped()) return;
    secret = dir.write("secret", "root only\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    MakeFolders(Store());
    GetParam().make(Cert(), secret);
    ASSERT_EQ(lstat(Cert().c_str(), &before), 0);
  }

  void ExpectUntouched() const {
    struct stat after {};
    ASSERT_EQ(lstat(Cert().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(secret), "root only\n");
  }

  std::string secret;
  struct stat before {};
};

// In an incomplete store, where a file is to be written, it fails with that
// file's phrase.
TEST_P(OddName, FailsWhereAFileIsToBeWritten) {
  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  const char* reason = S_ISLNK(before.st_mode) ? "is a symbolic link" : "not a regular file";
  EXPECT_EQ(r.err,
            "ERROR: failed to open cert file for writing: open " + Cert() + ": " + reason + "\n");
  ExpectUntouched();
  EXPECT_EQ(ListDir(Store()).size(), 1u);
}

// Beside a key it completes the store, which is left alone: nothing is
// opened for writing, made, renamed or removed.
TEST_P(OddName, BesideAKeyCompletesTheStore) {
  dir.write("etc/tovrik/tls/tovrik.key", "a key\n");
  const std::string trace = dir.file("trace");
  RunResult r = Run({"strace", "-f", "-qq", "-o", trace, "-e",
                     "trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,"
                     "unlinkat,link,linkat,symlinkat,mknodat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys already exist in " + Store() + "\n");
  EXPECT_EQ(r.err, kNoSystemd);
  std::istringstream calls(ReadFile(trace));
  for (std::string line; std::getline(calls, line);) {
    const bool opens = line.find("open") != std::string::npos;
    const bool writes = line.find("O_WRONLY") != std::string::npos ||
                        line.find("O_RDWR") != std::string::npos ||
                        line.find("O_CREAT") != std::string::npos;
    EXPECT_TRUE(opens && !writes) << line;
  }
  ExpectUntouched();
  EXPECT_EQ(ListDir(Store()), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
}

INSTANTIATE_TEST_SUITE_P(E2e, OddName, testing::ValuesIn(kOddNames),
                         [](const testing::TestParamInfo<OddCase>& p) { return p.param.name; });

// A host name goes into the certificate only when it is a DNS name.
struct HostNameCase {
  const char* name;
  std::string fqdn;  // as written in the file (YAML double-quoted)
  std::string shown;
  const char* why;
};

void PrintTo(const HostNameCase& c, std::ostream* os) { *os << c.name; }

class BadHostName : public SharedHost, public testing::WithParamInterface<HostNameCase> {};

TEST_P(BadHostName, IsRefusedBeforeAKeyIsMade) {
  const HostNameCase& c = GetParam();
  fqdn = "\"" + c.fqdn + "\"";
  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: invalid fqdn \"" + c.shown + "\": " + c.why + "\n");
  EXPECT_EQ(ListDir(Store()), std::vector<std::string>{});
}

const std::string kLabel63(63, 'a');

INSTANTIATE_TEST_SUITE_P(
    E2e, BadHostName,
    testing::Values(HostNameCase{"TerminalEscapes", "h\\e[31mRED\\a", "h\\x1b[31mRED\\a",
                                 "only letters, digits, hyphens and dots may form a host name"},
                    HostNameCase{"Blank", "a b.example", "a b.example",
                                 "only letters, digits, hyphens and dots may form a host name"},
                    HostNameCase{"EmptyLabel", "a..example", "a..example", "it has an empty label"},
                    HostNameCase{"LabelBeginsWithHyphen", "-a.example", "-a.example",
                                 "a label begins or ends with a hyphen"},
                    HostNameCase{"LabelEndsWithHyphen", "a-.example", "a-.example",
                                 "a label begins or ends with a hyphen"},
                    HostNameCase{"LastLabelEndsWithHyphen", "a.example-", "a.example-",
                                 "a label begins or ends with a hyphen"},
                    HostNameCase{"LabelOf64", kLabel63 + "a.example", kLabel63 + "a.example",
                                 "it has a label longer than 63 characters"},
                    HostNameCase{"Longer253",
                                 kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + kLabel63,
                                 kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + kLabel63,
                                 "longer than 253 characters"}),
    [](const testing::TestParamInfo<HostNameCase>& p) { return p.param.name; });

// A folder made for the store is flushed in its parent; a failed flush is
// reported.
TEST_F(SharedHost, FailedFlushOfANewFolderIsReported) {
  RunResult r = Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                     "inject=fsync:error=EIO:when=1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR: could not create keystore directory: fsync " + dir.path() +
                       ": input/output error\n");
}

// The key is the running user's from the moment it is created, whoever owned
// the file it replaces; the certificate keeps its owner. Links that root
// owns, in folders only root may write, are followed.
TEST_F(SharedHost, KeyBelongsToTheRunningUserCertificateKeepsItsOwner) {
  MakeFolders(dir.file("real/etc/tovrik/tls"));
  ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
  sysconfdir = dir.file("link/etc");
  dir.write("real/etc/tovrik/tls/tovrik.key", "");
  ASSERT_EQ(chown(Key().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Key().c_str(), 0644), 0);

  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys generated in " + Store() + "\n");
  EXPECT_EQ(r.err, kNoSystemd);
  EXPECT_EQ(OwnerOf(Key()), (Owner{0, 0}));
  EXPECT_EQ(FileMode(Key()), 0600);
  ExpectMatchingPair();
  EXPECT_EQ(ListDir(dir.file("real/etc/tovrik/tls")),
            (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));

  ASSERT_EQ(std::remove(Key().c_str()), 0);
  ASSERT_EQ(chown(Cert().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(Cert().c_str(), 0644), 0);
  r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OwnerOf(Key()), (Owner{0, 0}));
  EXPECT_EQ(FileMode(Key()), 0600);
  EXPECT_EQ(OwnerOf(Cert()), (Owner{kNobody, kNobody}));
  EXPECT_EQ(FileMode(Cert()), 0644);
  ExpectMatchingPair();
}

// A run killed at any rename of the store leaves what the next run finishes
// or undoes: it ends with a matching pair and nothing else in the store. The
// store starts partial, with only a previous certificate.
TEST_F(SharedHost, RunKilledAtEachRenameIsMadeGoodByTheNext) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    MakeFolders(Store());
    std::remove(Key().c_str());
    dir.write("etc/tovrik/tls/tovrik.crt", "previous certificate\n");
    RunResult r =
        Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
             "-e", "inject=rename,renameat,renameat2:signal=SIGKILL:when=" + std::to_string(n)});
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    r = Run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kNoSystemd);
    EXPECT_EQ(ListDir(Store()), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
    ExpectMatchingPair();
  }
}

// Two runs on an empty store: the first is held back just before its second
// rename, the second starts once the first is writing, says once that it
// waits and then finds the pair the first made; the pair matches.
TEST_F(SharedHost, TwoRunsAtOnceLeaveOneMatchingPair) {
  const std::string script = R"(
    tool=$1 conf=$2 store=$3 out=$4
    strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
      -e inject=rename,renameat,renameat2:delay_enter=8000000:when=2 \
      "$tool" --tovrikconf "$conf" config --all >"$out/a.out" 2>&1 &
    a=$!
    for _ in $(seq 600); do
      [[ -n $(ls -A "$store" 2>/dev/null) ]] && break
      sleep 0.05
    done
    "$tool" --tovrikconf "$conf" config --all >"$out/b.out" 2>&1
    echo "b $?"
    wait $a
    echo "a $?"
  )";
  RunOptions opts;
  AllowTracing(opts);
  RunResult r = RunProgram(
      {"bash", "-c", script, "bash", PreparedKeysBinary(), WriteConf(), Store(), dir.path()}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "b 0\na 0\n");
  EXPECT_EQ(dir.read("a.out"), "TLS keys generated in " + Store() + "\n" + kNoSystemd);
  EXPECT_EQ(dir.read("b.out"), "WARN   : waiting for another tovrik run to finish: " + Store() +
                                   "/.tovrik.lock\nTLS keys already exist in " + Store() + "\n" +
                                   kNoSystemd);
  EXPECT_EQ(ListDir(Store()), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
  ExpectMatchingPair();
}

// A certificate staged beside the key in place, as a run that ended between
// its two renames leaves it, is put in place only when it is a regular file
// of the running user with one name whose public key is the key's; anything
// else staged is removed, a good pair in place stays, and a key without its
// certificate gets a new pair.
struct StagedCase {
  const char* name;
  bool certInPlace;  // tovrik.crt holds the key's certificate
  void (*stage)(const SharedHost& host, const std::string& staged);
  const char* outcome;  // "adopted", "kept" or "generated"
};

void PrintTo(const StagedCase& c, std::ostream* os) { *os << c.name; }

class StagedCertificate : public SharedHost, public testing::WithParamInterface<StagedCase> {};

TEST_P(StagedCertificate, IsAdoptedOnlyWhenItIsTheKeys) {
  const StagedCase& c = GetParam();
  MakeFolders(Store());
  const std::string staged = Store() + "/.tovrik.crt.new";
  Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key(), "-out",
           dir.file("key.crt"), "-subj", "/CN=the key", "-days", "1"});
  if (c.certInPlace) Openssl({"x509", "-in", dir.file("key.crt"), "-out", Cert()});
  c.stage(*this, staged);
  const std::string keyText = ReadFile(Key());

  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string outcome = c.outcome;
  EXPECT_EQ(r.out, "TLS keys " +
                       std::string(outcome == "generated" ? "generated in " : "already exist in ") +
                       Store() + "\n");
  EXPECT_EQ(ReadFile(Key()) == keyText, outcome != "generated");
  if (outcome != "generated") {
    EXPECT_EQ(ReadFile(Cert()), ReadFile(dir.file("key.crt")));
  }
  EXPECT_EQ(ListDir(Store()), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
  ExpectMatchingPair();
}

INSTANTIATE_TEST_SUITE_P(
    E2e, StagedCertificate,
    testing::Values(StagedCase{"TheKeys", false,
                               [](const SharedHost& host, const std::string& staged) {
                                 Openssl({"x509", "-in", host.dir.file("key.crt"), "-out", staged});
                               },
                               "adopted"},
                    StagedCase{"LinkOverAGoodPair", true,
                               [](const SharedHost& host, const std::string& staged) {
                                 ASSERT_EQ(
                                     symlink(host.dir.file("key.crt").c_str(), staged.c_str()), 0);
                               },
                               "kept"},
                    StagedCase{"GarbageOverAGoodPair", true,
                               [](const SharedHost& host, const std::string& staged) {
                                 host.dir.write(staged.substr(host.dir.path().size() + 1),
                                                "garbage\n");
                               },
                               "kept"},
                    StagedCase{"TheKeysOwnedByAnotherUser", false,
                               [](const SharedHost& host, const std::string& staged) {
                                 Openssl({"x509", "-in", host.dir.file("key.crt"), "-out", staged});
                                 ASSERT_EQ(chown(staged.c_str(), kNobody, kNobody), 0);
                               },
                               "generated"},
                    StagedCase{"AnotherKeys", false,
                               [](const SharedHost& host, const std::string& staged) {
                                 Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                          "-keyout", host.dir.file("other.key"), "-out", staged,
                                          "-subj", "/CN=other", "-days", "1"});
                               },
                               "generated"}),
    [](const testing::TestParamInfo<StagedCase>& p) { return p.param.name; });

// The folder is flushed after each step, so that no crash can leave a
// staged certificate on disk without the staged key, or the certificate in
// place before the key.
TEST_F(SharedHost, FolderIsFlushedBetweenTheSteps) {
  const std::string trace = dir.file("trace");
  RunResult r =
      Run({"strace", "-f", "-qq", "-o", trace, "-e", "trace=renameat,renameat2,rename,fsync"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string steps;
  std::istringstream calls(ReadFile(trace));
  for (std::string line; std::getline(calls, line);) {
    const std::size_t name = line.find("\".tovrik.");
    if (line.find("rename") != std::string::npos && name != std::string::npos) {
      steps += line.substr(name, line.find('"', name + 1) - name + 1) + " ";
    } else if (line.find("fsync") != std::string::npos && !steps.empty()) {
      steps += "fsync ";
    }
  }
  // Each file's own flush comes before its first rename.
  EXPECT_EQ(steps,
            "\".tovrik.key.part\" fsync fsync \".tovrik.crt.part\" fsync \".tovrik.key.new\" fsync "
            "\".tovrik.crt.new\" fsync ");
}

// The lock is a file only the running user may open: another user holding a
// lock on the store's folder or trying its lock file keeps no run waiting.
TEST_F(SharedHost, AnotherUserCannotHoldTheLock) {
  MakeFolders(Store());
  dir.write("etc/tovrik/tls/tovrik.key", "a key\n");
  dir.write("etc/tovrik/tls/tovrik.crt", "a certificate\n");
  dir.write("etc/tovrik/tls/.tovrik.key.part", "left by a run that was killed\n");
  const std::string script = R"(
    setpriv --reuid=65534 --regid=65534 --clear-groups -- flock "$1" sleep 30 >/dev/null 2>&1 &
    holder=$!
    until ! flock -n "$1" true; do sleep 0.05; done
    setpriv --reuid=65534 --regid=65534 --clear-groups -- flock -n "$1/.tovrik.lock" true \
      2>/dev/null && echo "the lock file opened"
    timeout 10 "${@:2}"
    echo "status $?"
    kill $(cat /proc/$holder/task/*/children) $holder
    wait
  )";
  RunOptions opts;
  std::vector<std::string> argv = {
      "bash",         "-c",        script,   "bash", Store(), PreparedKeysBinary(),
      "--tovrikconf", WriteConf(), "config", "--all"};
  RunResult r = RunProgram(argv, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys already exist in " + Store() + "\nstatus 0\n");
  EXPECT_EQ(r.err, "WARN   : certificate " + Cert() +
                       " cannot be read as PEM; to renew it, remove both files and run \"tovrik "
                       "config --all\"\n" +
                       kNoSystemd);
  EXPECT_EQ(ListDir(Store()), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
}

}  // namespace
}  // namespace tovrik::e2e

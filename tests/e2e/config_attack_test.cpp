// Writing the configuration back as root when another user (uid 65534) can
// write the configuration's folder, and when the "file" is a pipe or a
// device.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controller_conf.h"
#include "harness.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

const std::string kNoRegularFile = ": not a regular file\n";
const std::string kWarning = "WARN   : error when persisting auto-detected settings: ";

// The other user changes the configuration's name while the tool runs: after
// the file has been read and before it is written back (the tool is held for
// two seconds once detection opens its first socket). The folder is theirs
// to write, so nothing is written back, whatever the name then holds.
struct SwapCase {
  const char* name;
  const char* swap;   // bash, run as uid 65534 in the configuration's folder
  const char* after;  // what the name then leads to
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedConfiguration : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedConfiguration, IsNotWrittenBack) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const SwapCase& c = GetParam();
  TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string secret = dir.write("secret", "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string folder = dir.file("conf");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string conf = dir.write("conf/tovrik.conf", kWithoutNetmask);

  const std::string script = R"(
    swap=$1; shift
    strace -f -qq -o /dev/null -e trace=socket -e inject=socket:delay_exit=2000000 "$@" &
    tracer=$!
    for _ in $(seq 500); do
      tool=$(pgrep -P $tracer)
      [[ -n $tool ]] && ls -l /proc/$tool/fd 2>/dev/null | grep -q 'socket:' && break
      sleep 0.01
    done
    setpriv --reuid=65534 --regid=65534 --clear-groups -- bash -c "$swap"
    wait $tracer
  )";
  RunOptions opts;
  opts.cwd = folder;
  opts.env["SECRET"] = secret;
  opts.wrapper = {"bash", "-c", script, "bash", c.swap};
  AllowTracing(opts);
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kWarning + "not writing " + conf +
                       ": other users can replace the configuration file: unsafe folder " + folder +
                       ": writable by its group and others, without the sticky bit\n");
  EXPECT_EQ(ReadFile(secret), "root only\n");
  EXPECT_EQ(ReadFile(conf), c.after);
}

INSTANTIATE_TEST_SUITE_P(E2e, SwappedConfiguration,
                         testing::Values(SwapCase{"LinkToARootOnlyFile",
                                                  "ln -sfn \"$SECRET\" tovrik.conf", "root only\n"},
                                         SwapCase{"AnotherFile",
                                                  "echo theirs >new && mv -f new tovrik.conf",
                                                  "theirs\n"}),
                         [](const testing::TestParamInfo<SwapCase>& p) { return p.param.name; });

// A configuration file that another user could write, in root's own folder
// or in one that user may write: uid 65534 rewrites it to restart and enable
// poweroff.target, make a key store and have a folder of their choice
// emptied. It is still read, with a warning, and "config dhcp" runs; the
// steps that act as root on it are refused, with the file and the reason.
struct WritableCase {
  const char* name;
  mode_t folderMode;  // of the folder that holds the file
  uid_t uid;
  gid_t gid;
  mode_t mode;
  const char* why;  // "" for the folder's finding alone
};

void PrintTo(const WritableCase& c, std::ostream* os) { *os << c.name; }

class WritableConfiguration : public testing::TestWithParam<WritableCase> {};

constexpr uid_t kNobody = 65534;

TEST_P(WritableConfiguration, IsReadButNotActedOn) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const WritableCase& c = GetParam();
  TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("conf");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  const std::string conf = dir.write("conf/tovrik.conf", kLoopbackNetwork);
  ASSERT_EQ(chown(conf.c_str(), c.uid, c.gid), 0);
  ASSERT_EQ(chmod(conf.c_str(), c.mode), 0);
  const std::string blob = dir.write("cache/tovrik/blob", "blob\n");
  const std::string theirs =
      ControllerConf(dir.file("etc"), "  tls: true\n  systemd name: poweroff.target\n") +
      "  cachedir: " + dir.file("cache") + "\n";
  const bool fileFinding = *c.why != '\0';
  if (fileFinding) {
    RunResult w = RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                              "sh", "-c", "printf '%s' \"$1\" >\"$0\"", conf, theirs});
    ASSERT_EQ(w.status, 0) << w.err;
  } else {
    // A file of root's that the other user could have put in place.
    dir.write("conf/tovrik.conf", theirs);
  }
  ASSERT_EQ(ReadFile(conf), theirs);

  const std::string why =
      fileFinding
          ? "other users can write the configuration file: unsafe file " + conf + ": " + c.why
          : "other users can replace the configuration file: unsafe folder " + folder +
                ": writable by its group and others, without the sticky bit";
  const std::string warning = fileFinding ? "WARN   : " + why + "\n" : "";
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  opts.env["FAKE_SYSTEMCTL_LOG"] = dir.file("systemctl.log");

  RunResult r = RunTovrik({"--tovrikconf", conf, "config", "dhcp"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Enabling and restarting the DHCP services\n");
  EXPECT_EQ(r.err, warning);

  r = RunTovrik({"--tovrikconf", conf, "config", "--all"}, opts);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning + "ERROR: refusing to configure services: " + why + "\n");

  r = RunTovrik({"--tovrikconf", conf, "clean"}, opts);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning + "ERROR: refusing to clean: " + why + "\n");

  EXPECT_FALSE(PathExists(dir.file("systemctl.log"))) << "systemctl ran";
  EXPECT_FALSE(PathExists(dir.file("etc"))) << "a key store was made";
  EXPECT_EQ(ReadFile(blob), "blob\n");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, WritableConfiguration,
    testing::Values(WritableCase{"RootsFileWritableByOthers", 0755, 0, 0, 0666,
                                 "writable by its group and others"},
                    WritableCase{"RootsFileWritableByTheirGroup", 0755, 0, kNobody, 0664,
                                 "writable by its group"},
                    WritableCase{"FileOfAnotherUser", 0755, kNobody, kNobody, 0644,
                                 "owned by uid 65534, neither root nor the running user"},
                    // Root's own file, in a folder where the other user could replace it.
                    WritableCase{"RootsFileInAFolderOthersMayWrite", 0777, 0, 0, 0644, ""}),
    [](const testing::TestParamInfo<WritableCase>& p) { return p.param.name; });

// Such a file is still written back with what detection found: the text is
// only what was read and what the host told, into that same file, whose
// owner and mode stay.
TEST(WritableConfiguration, IsWrittenBackWithAWarning) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(chmod(conf.c_str(), 0666), 0);
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "WARN   : other users can write the configuration file: unsafe file " + conf +
                       ": writable by its group and others\n");
  EXPECT_EQ(ReadFile(conf).substr(0, kLoopbackNetwork.size()), kLoopbackNetwork);
  EXPECT_EQ(testutil::ModeOf(conf), 0666u);
}

// The configuration's folder only root may write: no warning, and the file
// is written back through its folder.
TEST(SafeConfiguration, IsWrittenBackWithoutWarning) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(conf).substr(0, kLoopbackNetwork.size()), kLoopbackNetwork);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"tovrik.conf"});
}

std::string Attribute(const std::string& path, const char* name) {
  std::string value(64, '\0');
  const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
  return n < 0 ? "<none>" : value.substr(0, static_cast<std::size_t>(n));
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The rewritten file keeps the extended attributes of the one it replaces
// (user attributes here; ACLs and security labels are attributes too). Where
// they cannot be set on a new file, the file is written in place.
TEST(AttributedConfiguration, KeepsItsExtendedAttributes) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "attributes refused on the new file" : "new file");
    TempDir dir;
    const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
    ASSERT_EQ(chmod(conf.c_str(), 0640), 0);
    ASSERT_EQ(setxattr(conf.c_str(), "user.origin", "kept", 4, 0), 0) << "no user attributes here";
    const ino_t before = Inode(conf);
    RunOptions opts;
    AllowTracing(opts);
    if (refused) {
      opts.wrapper = Injecting("fsetxattr", "error=EPERM");
    }
    RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(conf).substr(0, kLoopbackNetwork.size()), kLoopbackNetwork);
    EXPECT_EQ(Attribute(conf, "user.origin"), "kept");
    EXPECT_EQ(testutil::ModeOf(conf), 0640u);
    EXPECT_EQ(Inode(conf) == before, refused);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"tovrik.conf"});
  }
}

// A file of two names is written in place. Its new text is first staged
// beside it, so that a full disk or a failed flush leaves the old text (put
// back at once when the write itself failed) or the whole new one, and
// nothing beside it that a later run stumbles over.
struct InPlaceFault {
  const char* name;
  const char* call;  // the system call that fails
  const char* on;    // on this name in the folder ("": the folder itself)
  int when;          // its how-manieth call on it
  const char* error;
  bool rewritten;       // the file then holds the new text
  const char* warning;  // what follows kWarning, with {conf} and {dir}; empty: none
};

void PrintTo(const InPlaceFault& c, std::ostream* os) { *os << c.name; }

class HardLinkedConfiguration : public testing::TestWithParam<InPlaceFault> {};

std::string Filled(std::string text, const std::string& conf, const std::string& dir) {
  for (const auto& [key, value] : {std::pair{"{conf}", conf}, std::pair{"{dir}", dir}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, std::string(key).size(), value);
    }
  }
  return text;
}

TEST_P(HardLinkedConfiguration, FaultLeavesTheOldOrTheNewText) {
  const InPlaceFault& c = GetParam();
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  const std::string other = dir.file("other.conf");
  ASSERT_EQ(link(conf.c_str(), other.c_str()), 0);
  RunOptions opts;
  AllowTracing(opts);
  const std::string on = *c.on == '\0' ? dir.path() : dir.file(c.on);
  opts.wrapper =
      Injecting(c.call, std::string("error=") + c.error + ":when=" + std::to_string(c.when), {on});
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0);
  const std::string warning = Filled(c.warning, conf, dir.path());
  EXPECT_EQ(r.err, warning.empty() ? "" : kWarning + warning + "\n");
  const std::string text = ReadFile(conf);
  if (c.rewritten) {
    EXPECT_TRUE(text.starts_with(kLoopbackNetwork)) << text;
  } else {
    EXPECT_EQ(text, kWithoutNetmask);
  }
  EXPECT_EQ(ReadFile(other), text) << "one file of two names";

  // The next run finds nothing to stop at, and ends with the new text alone.
  r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(conf).starts_with(kLoopbackNetwork));
  EXPECT_EQ(ReadFile(other), ReadFile(conf));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"other.conf", "tovrik.conf"}));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, HardLinkedConfiguration,
    testing::Values(
        InPlaceFault{"NoSpaceForTheStagedText", "write", ".tovrik.conf.rewrite.part", 1, "ENOSPC",
                     false, "write {dir}/.tovrik.conf.rewrite: no space left on device"},
        InPlaceFault{"StagedTextNotFlushed", "fsync", ".tovrik.conf.rewrite.part", 1, "EIO", false,
                     "fsync {dir}/.tovrik.conf.rewrite: input/output error"},
        InPlaceFault{"NoSpaceInTheFile", "write", "tovrik.conf", 1, "ENOSPC", false,
                     "write {conf}: no space left on device"},
        InPlaceFault{"FileNotFlushed", "fsync", "tovrik.conf", 1, "EIO", false,
                     "fsync {conf}: input/output error"},
        // The calls in the folder: removing a leftover .part, then the staged text.
        InPlaceFault{"StagedTextNotRemoved", "unlinkat", "", 2, "EIO", true, ""},
        // Flushing the folder after staging, then after the removal.
        InPlaceFault{"FolderNotFlushedAfterTheRemoval", "fsync", "", 2, "EIO", true, ""}),
    [](const testing::TestParamInfo<InPlaceFault>& p) { return p.param.name; });

// A rewrite in place that is killed at any step leaves a file that the next
// run completes from the staged text: it ends with the whole new text, and
// nothing beside it.
TEST(HardLinkedConfiguration, KilledRewriteIsFinishedByTheNextRun) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(link(conf.c_str(), dir.file("other.conf").c_str()), 0);
  std::string written;
  bool torn = false;
  for (const char* call : {"write", "ftruncate", "fsync", "renameat", "unlinkat"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
      dir.write("tovrik.conf", kWithoutNetmask);
      RunOptions opts;
      AllowTracing(opts);
      opts.wrapper = Injecting(call, "signal=SIGKILL:when=" + std::to_string(n));
      RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
      if (r.status != 128 + 9) break;  // no such call: the run ended
      const std::string text = ReadFile(conf);
      torn = torn || (text != kWithoutNetmask && !text.starts_with(kLoopbackNetwork));
      r = RunTovrik({"--tovrikconf", conf, "config"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::string now = ReadFile(conf);
      EXPECT_TRUE(now.starts_with(kLoopbackNetwork)) << now;
      if (written.empty()) written = now;
      EXPECT_EQ(now, written);
      EXPECT_EQ(ReadFile(dir.file("other.conf")), now);
      EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"other.conf", "tovrik.conf"}));
      if (HasFailure()) return;
    }
  }
  EXPECT_TRUE(torn) << "no kill left the file torn";
}

const std::vector<std::string> kAsOtherUser = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", "--"};
constexpr uid_t kOtherUser = 65534;
const std::string kNotOwner = "owned by uid 65534, neither root nor the running user";

// A file its user may not write is not replaced through a folder that user
// may write: the write-back fails as a failed open does. Root may write any
// file, and does.
TEST(ReadOnlyConfiguration, IsNotReplacedByAUserWhoMayNotWriteIt) {
  TOVRIK_SKIP_UNLESS_ROOT();
  TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("conf");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  const std::string conf = dir.write("conf/tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(chown(conf.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(conf.c_str(), 0444), 0);

  RunOptions opts;
  opts.wrapper = kAsOtherUser;
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0);
  const std::string denied = "open " + conf + ": permission denied\n";
  EXPECT_EQ(r.err, "ERROR  : " + denied + kWarning + denied);
  EXPECT_EQ(ReadFile(conf), kWithoutNetmask);
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"tovrik.conf"});

  TempDir rootsDir;
  const std::string rootsConf = rootsDir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(chmod(rootsConf.c_str(), 0444), 0);
  r = RunTovrik({"--tovrikconf", rootsConf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(rootsConf).starts_with(kLoopbackNetwork));
  EXPECT_EQ(FileMode(rootsConf), 0444);
}

// A symbolic link at the configuration's name is followed for the
// write-back only when root or the running user owns it.
TEST(LinkedConfiguration, IsWrittenBackOnlyThroughATrustedLink) {
  TOVRIK_SKIP_UNLESS_ROOT();
  for (const uid_t owner : {uid_t{0}, kOtherUser}) {
    SCOPED_TRACE("link owned by uid " + std::to_string(owner));
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string target = dir.write("root-only.conf", kWithoutNetmask);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string conf = dir.file("tovrik.conf");
    ASSERT_EQ(symlink(target.c_str(), conf.c_str()), 0);
    ASSERT_EQ(lchown(conf.c_str(), owner, owner), 0);
    RunResult r = RunTovrik({"--tovrikconf", conf, "config"});
    EXPECT_EQ(r.status, 0);
    if (owner == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadFile(target).starts_with(kLoopbackNetwork));
    } else {
      EXPECT_EQ(r.err, kWarning + "not writing " + conf +
                           ": other users can replace the configuration file: unsafe link " + conf +
                           ": " + kNotOwner + "\n");
      EXPECT_EQ(ReadFile(target), kWithoutNetmask);
    }
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"root-only.conf", "tovrik.conf"}));
  }
}

// What a rewrite in place that was cut short leaves beside the file (the
// staged new text; a copy of the old one, as earlier versions left it) is
// honoured only when the tool could have made it; any other is reported and
// the run goes on.
struct CopyCase {
  const char* name;
  const char* left;  // the name beside the file
  const char* file;  // what the configuration holds
  const char* copy;  // what the name beside it holds; empty: a link to the file
  uid_t owner;
  mode_t mode;
  bool twoNames;
  const char* warning;  // with {dir}, {conf}; empty: none
  bool copyStays;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class LeftCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(LeftCopy, IsHonouredOnlyWhenTheToolCouldHaveMadeIt) {
  const CopyCase& c = GetParam();
  if (c.owner != 0) TOVRIK_SKIP_UNLESS_ROOT();
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", c.file);
  const std::string copy = dir.file(c.left);
  if (*c.copy == '\0') {
    ASSERT_EQ(symlink(conf.c_str(), copy.c_str()), 0);
  } else {
    dir.write(c.left, c.copy);
    ASSERT_EQ(chmod(copy.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(copy.c_str(), c.owner, c.owner), 0);
    }
    if (c.twoNames) {
      ASSERT_EQ(link(copy.c_str(), dir.file("elsewhere").c_str()), 0);
    }
  }
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  const std::string warning = Filled(c.warning, conf, dir.path());
  EXPECT_EQ(r.err, warning.empty() ? "" : "WARN   : " + warning + "\n");
  EXPECT_TRUE(ReadFile(conf).starts_with(kLoopbackNetwork)) << "written back";
  EXPECT_EQ(PathExists(copy), c.copyStays);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, LeftCopy,
    testing::Values(
        CopyCase{"EqualToTheFile", ".tovrik.conf.orig", "ipaddr: 127.0.0.1\n",
                 "ipaddr: 127.0.0.1\n", 0, 0600, false, "", false},
        CopyCase{"OfACutShortRewrite", ".tovrik.conf.orig", "ipaddr: 12", "ipaddr: 127.0.0.1\n", 0,
                 0600, false,
                 "a rewrite of {conf} was cut short: its previous text is back from "
                 "{dir}/.tovrik.conf.orig",
                 false},
        CopyCase{"OfAnotherUser", ".tovrik.conf.orig", "ipaddr: 127.0.0.1\n", "x", kOtherUser, 0600,
                 false, "ignoring {dir}/.tovrik.conf.orig: owned by uid 65534", true},
        CopyCase{"OpenToOthers", ".tovrik.conf.orig", "ipaddr: 127.0.0.1\n", "x", 0, 0644, false,
                 "ignoring {dir}/.tovrik.conf.orig: mode 0644, not 0600", true},
        CopyCase{"OfTwoNames", ".tovrik.conf.orig", "ipaddr: 127.0.0.1\n", "x", 0, 0600, true,
                 "ignoring {dir}/.tovrik.conf.orig: 2 links", true},
        CopyCase{"ALink", ".tovrik.conf.orig", "ipaddr: 127.0.0.1\n", "", 0, 0600, false,
                 "ignoring {dir}/.tovrik.conf.orig: not a regular file", true},
        CopyCase{"StagedText", ".tovrik.conf.rewrite", "ipaddr: 12", "ipaddr: 127.0.0.1\n", 0, 0600,
                 false, "", false},
        CopyCase{"StagedTextOfAnotherUser", ".tovrik.conf.rewrite", "ipaddr: 127.0.0.1\n", "x",
                 kOtherUser, 0600, false, "ignoring {dir}/.tovrik.conf.rewrite: owned by uid 65534",
                 true},
        CopyCase{"StagedLink", ".tovrik.conf.rewrite", "ipaddr: 127.0.0.1\n", "", 0, 0600, false,
                 "ignoring {dir}/.tovrik.conf.rewrite: not a regular file", true}),
    [](const testing::TestParamInfo<CopyCase>& p) { return p.param.name; });

// Another user may hold whatever lock they can take on the configuration:
// the write-back does not wait for them. Another run of the tool is waited
// for a bounded time, said once.
struct LockCase {
  const char* name;
  bool asOtherUser;     // the holder runs as uid 65534 and locks the file
  const char* holdFor;  // seconds
  bool waits;           // the run says it waits
  bool written;         // and then writes the file back
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class HeldLock : public testing::TestWithParam<LockCase> {};

TEST_P(HeldLock, IsWaitedForOnlyWhenAnotherRunHoldsIt) {
  const LockCase& c = GetParam();
  if (c.asOtherUser) TOVRIK_SKIP_UNLESS_ROOT();
  TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  const std::string held = c.asOtherUser ? conf : dir.file(".tovrik.conf.lock");
  const std::string script = R"(
    held=$1 holdFor=$2 other=$3; shift 3
    if [[ $other == yes ]]; then
      setpriv --reuid=65534 --regid=65534 --clear-groups -- \
        bash -c 'exec 9<"$0" && flock -s 9 && exec sleep "$1"' "$held" "$holdFor" &
    else
      bash -c 'exec 9>>"$0" && flock 9 && exec sleep "$1"' "$held" "$holdFor" &
    fi
    holder=$!
    until [[ -e $held ]] && ! flock -n -x "$held" true; do sleep 0.01; done
    timeout 10 "$@"; rc=$?
    kill $holder 2>/dev/null; wait
    exit $rc
  )";
  RunOptions opts;
  opts.wrapper = {"bash", "-c", script, "bash", held, c.holdFor, c.asOtherUser ? "yes" : "no"};
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0) << "124: it waited for ever";
  std::string err =
      c.waits ? "WARN   : waiting for another tovrik run to finish: " + conf + "\n" : "";
  if (!c.written) err += kWarning + "another tovrik run is still writing " + conf + "\n";
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(ReadFile(conf).starts_with(kLoopbackNetwork), c.written);
}

INSTANTIATE_TEST_SUITE_P(E2e, HeldLock,
                         testing::Values(LockCase{"OtherUserLocksTheFile", true, "30", false, true},
                                         LockCase{"AnotherRunFinishes", false, "1", true, true},
                                         LockCase{"AnotherRunKeepsIt", false, "30", true, false}),
                         [](const testing::TestParamInfo<LockCase>& p) { return p.param.name; });

// A pipe is read, but nothing is written back into it: a writer feeding a
// configuration larger than a pipe holds would otherwise keep the tool
// waiting for ever.
TEST(PipedConfiguration, IsReadAndNotWrittenBack) {
  TempDir dir;
  std::string big = kWithoutNetmask + "comment: |\n";
  while (big.size() < 100000) big += "  " + std::string(60, 'x') + "\n";
  const std::string file = dir.write("big.conf", big);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  RunOptions opts;
  opts.wrapper = {"bash", "-c", "cat \"$0\" >\"$1\" & timeout 20 \"${@:2}\"", file, fifo};
  RunResult r = RunTovrik({"--tovrikconf", fifo, "config"}, opts);
  EXPECT_EQ(r.status, 0) << "124 is the timeout";
  EXPECT_EQ(r.err, kWarning + "not writing " + fifo + kNoRegularFile);

  // The same through a process substitution.
  opts.wrapper = {"bash", "-c", "\"${@:2}\" <(cat \"$0\")", file, "unused"};
  r = RunTovrik({"config", "--tovrikconf"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, kWarning.size() + 20), kWarning + "not writing /dev/fd/");
  EXPECT_TRUE(r.err.ends_with(kNoRegularFile)) << r.err;
}

// A named pipe that no one writes to reads as empty: the open does not wait
// for a writer.
TEST(PipedConfiguration, WithoutAWriterReadsAsEmpty) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunOptions opts;
  opts.wrapper = {"timeout", "20"};
  RunResult r = RunTovrik({"--tovrikconf", fifo, "config", "dhcp"}, opts);
  EXPECT_EQ(r.status, 0) << "124 is the timeout";
  EXPECT_EQ(r.out, "Enabling and restarting the DHCP services\n") << "the defaults";
  EXPECT_EQ(r.err, "");
}

// What is read from anything but a regular file of known size is cut off at
// 64 MiB: a device, and a file of /proc that reports the size 0.
TEST(EndlessConfiguration, IsCutOffAt64MiB) {
  for (const char* endless : {"/dev/zero", "/proc/self/pagemap"}) {
    SCOPED_TRACE(endless);
    RunResult r = RunTovrik({"--tovrikconf", endless, "config"});
    EXPECT_EQ(r.status, 255);
    const std::string tooLarge = "the text is too large (67174400 bytes)\n";
    EXPECT_EQ(r.err,
              "ERROR  : error reading configuration file: " + tooLarge + "ERROR: " + tooLarge);
  }
}

}  // namespace
}  // namespace tovrik::e2e

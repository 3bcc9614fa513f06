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
// two seconds once detection opens its first socket).
struct SwapCase {
  const char* name;
  const char* swap;  // bash, run as uid 65534 in the configuration's folder
  const char* why;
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
  EXPECT_EQ(r.err, "WARN   : other users can replace the configuration file: unsafe folder " +
                       folder + ": writable by its group and others, without the sticky bit\n" +
                       kWarning + "not writing " + conf + ": " + c.why + "\n");
  EXPECT_EQ(ReadFile(secret), "root only\n");
  EXPECT_EQ(ReadFile(conf), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, SwappedConfiguration,
    testing::Values(SwapCase{"LinkToARootOnlyFile", "ln -sfn \"$SECRET\" tovrik.conf",
                             "it became a symbolic link after it was read", "root only\n"},
                    SwapCase{"AnotherFile", "echo theirs >new && mv -f new tovrik.conf",
                             "it is no longer the file that was read", "theirs\n"}),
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
      opts.wrapper = {"strace",
                      "-f",
                      "-qq",
                      "-o",
                      "/dev/null",
                      "-e",
                      "trace=fsetxattr",
                      "-e",
                      "inject=fsetxattr:error=EPERM"};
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

// A file of two names is written in place, and flushed: a failed flush is
// reported.
TEST(HardLinkedConfiguration, InPlaceWriteIsFlushed) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(link(conf.c_str(), dir.file("other.conf").c_str()), 0);
  RunOptions opts;
  AllowTracing(opts);
  opts.wrapper = {"strace",      "-f",        "-qq",
                  "-o",          "/dev/null", "-e",
                  "trace=fsync", "-e",        "inject=fsync:error=EIO"};
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kWarning + "fsync " + conf + ": input/output error\n");
  EXPECT_EQ(ReadFile(dir.file("other.conf")), ReadFile(conf));
}

// A rewrite in place that is cut short, at any write, leaves the old text,
// the new one, or the old one in a copy beside the file, and the next run
// then stops rather than take the torn file for the configuration.
TEST(HardLinkedConfiguration, KilledInPlaceWriteLeavesTheOldText) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(link(conf.c_str(), dir.file("other.conf").c_str()), 0);
  const std::string backup = dir.file(".tovrik.conf.orig");
  const std::string why = conf +
                          " may be incomplete: a rewrite of it was cut short, and its previous "
                          "content is in " +
                          backup + "\n";
  bool torn = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    dir.write("tovrik.conf", kWithoutNetmask);
    RunOptions opts;
    AllowTracing(opts);
    opts.wrapper = {
        "strace",      "-f",        "-qq",
        "-o",          "/dev/null", "-e",
        "trace=write", "-e",        "inject=write:signal=SIGKILL:when=" + std::to_string(n)};
    RunResult r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
    if (r.status != 128 + 9) break;  // no such write: the run ended
    const std::string text = ReadFile(conf);
    if (text == kWithoutNetmask || text.starts_with(kLoopbackNetwork)) {
      EXPECT_FALSE(PathExists(backup));
      continue;
    }
    torn = true;
    EXPECT_EQ(ReadFile(backup), kWithoutNetmask);
    r = RunTovrik({"--tovrikconf", conf, "config"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "ERROR  : error reading configuration file: " + why + "ERROR: " + why);
    EXPECT_EQ(ReadFile(conf), text);
    ASSERT_EQ(std::remove(backup.c_str()), 0);
  }
  EXPECT_TRUE(torn) << "no write left the file torn";
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"other.conf", "tovrik.conf"}));
}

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

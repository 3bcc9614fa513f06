// Loading the configuration file through the real binary, and writing back
// what autodetection completed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/build_paths.h"
#include "controller_conf.h"
#include "harness.h"
#include "support/folder_text.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

const std::string kWrittenBackHead = kLoopbackNetwork +
                                     "tovrik:\n"
                                     "  port: 9873\n";

TEST(ConfigWriteBack, AutodetectedSettingsGoToTheTopOfTheFile) {
  TempDir dir;
  // A long comment first: the rewritten file is shorter than the old one and
  // must keep nothing of it.
  const std::string old = "# " + std::string(4000, 'x') + "\n" + kWithoutNetmask;
  std::string conf = dir.write("tovrik.conf", old);
  ASSERT_EQ(chmod(conf.c_str(), 0600), 0);

  auto r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The comment is not written back: the previous text waits beside the file.
  EXPECT_EQ(r.err,
            "WARN   : comments are not kept when tovrik.conf is written back; its previous text "
            "is in " +
                dir.file("tovrik.conf.old") + "\n");
  EXPECT_EQ(ReadFile(dir.file("tovrik.conf.old")), old);
  EXPECT_EQ(FileMode(dir.file("tovrik.conf.old")), 0600) << "the file's own mode";
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"tovrik.conf", "tovrik.conf.old"}));
  std::string written = ReadFile(conf);
  EXPECT_EQ(written.substr(0, kWrittenBackHead.size()), kWrittenBackHead) << written;
  EXPECT_EQ(written.find("xxxx"), std::string::npos) << written;
  EXPECT_NE(
      written.find("\npaths:\n  bindir: " + testutil::FolderText(config::kDefaultBindir) + "\n"),
      std::string::npos)
      << written;
  EXPECT_EQ(FileMode(conf), 0600) << "an existing file keeps its permissions";

  // Read back, the file is complete: a second run leaves it alone.
  AgeFile(conf);
  long long mtime = MtimeNs(conf);
  r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(conf), written);
  EXPECT_EQ(MtimeNs(conf), mtime);
}

// In a network namespace of its own the host has no route and its loopback
// interface is down: nothing can be detected, so nothing is written back.
TEST(ConfigWriteBack, HostWithoutNetworkDetectsNothing) {
  if (RunProgram({"unshare", "-n", "true"}).status != 0) {
    GTEST_SKIP() << "network namespaces are not available";
  }
  TempDir dir;
  const std::string text = "fqdn: controller.example\n";
  std::string conf = dir.write("tovrik.conf", text);
  RunOptions opts;
  opts.wrapper = {"unshare", "-n", "--"};
  auto r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(conf), text);
}

TEST(ConfigWriteBack, DebugNamesThePersistedFile) {
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  auto r = RunTovrik({"--debug", "--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "DEBUG  : Set log level to: 10, DEBUG\n"
            "DEBUG  : Reading tovrik.conf from: " +
                conf +
                "\n"
                "DEBUG  : persisted: " +
                conf + "\n");
}

struct UntouchedCase {
  const char* name;
  std::string text;
  std::vector<std::string> extraArgs;
};

class ConfigLeftAlone : public testing::TestWithParam<UntouchedCase> {};

TEST_P(ConfigLeftAlone, FileKeepsItsBytesAndTime) {
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", GetParam().text);
  AgeFile(conf);
  long long mtime = MtimeNs(conf);
  std::vector<std::string> args = GetParam().extraArgs;
  args.insert(args.end(), {"--tovrikconf", conf, "config"});

  auto r = RunTovrik(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(conf), GetParam().text);
  EXPECT_EQ(MtimeNs(conf), mtime);
}

INSTANTIATE_TEST_SUITE_P(E2e, ConfigLeftAlone,
                         testing::Values(
                             // Comments would be lost by a rewrite.
                             UntouchedCase{"complete",
                                           "# the controller\n"
                                           "ipaddr: 127.0.0.1\n"
                                           "netmask: 255.0.0.0\n"
                                           "network: 127.0.0.0\n"
                                           "tovrik:\n"
                                           "  port: 9999   # not the default\n",
                                           {}},
                             // Netmask and network come from the prefix, which is no autodetection.
                             UntouchedCase{"cidr_address", "ipaddr: 127.0.0.1/8\n", {}},
                             UntouchedCase{"emptyconf", kWithoutNetmask, {"--emptyconf"}}),
                         [](const testing::TestParamInfo<UntouchedCase>& tpi) {
                           return tpi.param.name;
                         });

TEST(ConfigLoad, EmptyconfNeedsNoFile) {
  TempDir dir;
  std::string missing = dir.file("missing.conf");
  auto r = RunTovrik({"--emptyconf", "--tovrikconf", missing, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(PathExists(missing));
}

TEST(ConfigLoad, UnreadableFileEndsTheRun) {
  TempDir dir;
  std::string missing = dir.file("missing.conf");
  std::string folder = dir.path();
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {folder, "read " + folder + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = RunTovrik({"--tovrikconf", c.path, "config"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR  : error reading configuration file: " + c.reason +
                         "\nERROR: " + c.reason + "\n");
  }
  EXPECT_FALSE(PathExists(missing));
}

TEST(ConfigWriteBack, FailureIsOnlyAWarning) {
  TOVRIK_SKIP_UNLESS_ROOT();
  // Run as nobody: the file can be read but not written.
  TempDir dir(testutil::kSharedTmp);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string conf = dir.write("tovrik.conf", kWithoutNetmask);
  ASSERT_EQ(chmod(conf.c_str(), 0644), 0);
  AgeFile(conf);
  long long mtime = MtimeNs(conf);

  RunOptions opts;
  opts.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  auto r = RunTovrik({"--tovrikconf", conf, "config"}, opts);
  std::string reason = "open " + conf + ": permission denied";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR  : " + reason +
                       "\n"
                       "WARN   : error when persisting auto-detected settings: " +
                       reason + "\n");
  EXPECT_EQ(ReadFile(conf), kWithoutNetmask);
  EXPECT_EQ(MtimeNs(conf), mtime);
}

// Which file is read shows in which file gets written back.
TEST(ConfigPath, OptionBeforeEnvironmentAndEmptyMeansNotGiven) {
  TempDir dir;
  std::string bad = dir.file("no-such.conf");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool envNamesGood;  // else the good file's path is the last word of args
  } cases[] = {
      {"option wins", {"--tovrikconf"}, {{"TOVRIK_CONF", bad}}, false},
      {"environment", {}, {}, true},
      {"empty option", {"--tovrikconf="}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string good = dir.write("good.conf", kWithoutNetmask);
    std::vector<std::string> args = c.args;
    std::map<std::string, std::string> env = c.env;
    if (c.envNamesGood) {
      env["TOVRIK_CONF"] = good;
    } else {
      args.push_back(good);
    }
    args.push_back("config");
    RunOptions opts;
    opts.env = env;
    auto r = RunTovrik(args, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(good).substr(0, kWrittenBackHead.size()), kWrittenBackHead);
  }
  EXPECT_FALSE(PathExists(bad));
}

// Runs the tool in a mount namespace of its own in which /etc/tovrik is the
// folder conf: bound over the host's folder or, where the host has none, made
// in a layer over /etc that lives in a memory file system mounted on scratch.
// The host's /etc is never written.
const std::string kNoNamespace = "cannot set up a mount namespace";

// sh -c script sh CONF SCRATCH TOOL ARGS...
const std::string kOwnEtcTovrik = R"(conf=$1 scratch=$2
shift 2
setup() {
  if [ ! -d /etc/tovrik ]; then
    mount -t tmpfs none "$scratch" && mkdir "$scratch/upper" "$scratch/work" &&
      mount -t overlay overlay \
        -o "lowerdir=/etc,upperdir=$scratch/upper,workdir=$scratch/work" /etc &&
      mkdir /etc/tovrik || return 1
  fi
  mount --bind "$conf" /etc/tovrik
}
setup 2>/dev/null || { echo ")" + kNoNamespace +
                                  R"(" >&2; exit 125; }
exec "$@")";

RunOptions WithEtcTovrikAt(const TempDir& conf, const TempDir& scratch) {
  RunOptions opts;
  opts.wrapper = {"unshare",     "--mount", "--propagation", "private",     "--", "sh", "-c",
                  kOwnEtcTovrik, "sh",      conf.path(),     scratch.path()};
  return opts;
}

bool NoNamespace(const RunResult& r) {
  return (r.status == 125 && r.err == kNoNamespace + "\n") || r.err.starts_with("unshare: ");
}

TEST(ConfigPath, EmptyEnvironmentMeansTheDefaultFile) {
  const std::string kDefault = "/etc/tovrik/tovrik.conf";
  TempDir conf;
  TempDir scratch;
  RunOptions opts = WithEtcTovrikAt(conf, scratch);
  opts.env = {{"TOVRIK_CONF", ""}};

  // No file there: clean reads it and writes nothing.
  auto r = RunTovrik({"clean"}, opts);
  if (NoNamespace(r)) GTEST_SKIP() << kNoNamespace << ": " << r.err;
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR  : error reading configuration file: open " + kDefault +
                       ": no such file or directory\nERROR: open " + kDefault +
                       ": no such file or directory\n");
  EXPECT_TRUE(ListDir(conf.path()).empty());

  // A file there is read, completed and written back.
  conf.write("tovrik.conf", kWithoutNetmask);
  r = RunTovrik({"config"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(conf.read("tovrik.conf").substr(0, kWrittenBackHead.size()), kWrittenBackHead);
  EXPECT_EQ(ListDir(conf.path()), std::vector<std::string>{"tovrik.conf"});
}

// Keys that name no field are ignored, each with a warning, and not kept
// when the file is written back.
const std::string kUnknownKeys =
    "ipaddr: 127.0.0.1\n"
    "tovirk:\n"
    "  tls: true\n"
    "tovrik:\n"
    "  bogus: 1\n"
    "tftp:\n"
    "  ipxe: {\"00:07\": a.efi}\n"
    "image mounts:\n"
    "  - source: /a\n"
    "  - source: /b\n"
    "  - sorce: /c\n";
const std::string kUnknownKeyWarnings =
    "WARN   : line 2, column 1: unknown key \"tovirk\" is ignored\n"
    "WARN   : line 5, column 3: unknown key \"tovrik.bogus\" is ignored\n"
    "WARN   : line 11, column 5: unknown key \"image mounts[2].sorce\" is ignored\n";

TEST(UnknownKeys, WarnedAboutOnReadingAndOnWriteBack) {
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", kUnknownKeys);
  auto r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUnknownKeyWarnings +
                       "WARN   : unknown keys were not written back: \"tovirk\", "
                       "\"tovrik.bogus\", \"image mounts[2].sorce\"\n");
  const std::string written = ReadFile(conf);
  EXPECT_EQ(written.find("tovirk"), std::string::npos) << written;
  EXPECT_EQ(written.find("sorce"), std::string::npos) << written;

  // Read without writing back: only the warnings of the read.
  conf = dir.write("other.conf", kUnknownKeys);
  r = RunTovrik({"--tovrikconf", conf, "config", "dhcp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kUnknownKeyWarnings);

  // Many are counted.
  std::string many = "ipaddr: 127.0.0.1\n";
  for (int k = 0; k < 7; ++k) many += "extra" + std::to_string(k) + ": 1\n";
  conf = dir.write("many.conf", many);
  r = RunTovrik({"--loglevel", "30", "--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.ends_with("WARN   : 7 unknown keys were not written back\n")) << r.err;
}

TEST(UnknownKeys, SilentAboveWarnAndWhileCompleting) {
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", kUnknownKeys);
  auto r = RunTovrik({"--loglevel", "40", "--tovrikconf", conf, "config", "dhcp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  RunOptions opts;
  opts.env["TOVRIK_CONF"] = conf;
  r = RunTovrik({"__complete", "con"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "config\tManage tovrik configuration\n:1\n");
  EXPECT_EQ(r.err, "");
}

// The previous text of a file with comments is kept beside it as
// tovrik.conf.old, which is replaced whole, never followed; a file without
// comments leaves none.
TEST(ConfigWriteBack, PreviousTextWithCommentsIsKeptBesideTheFile) {
  TempDir dir;
  const std::string conf = dir.write("tovrik.conf", kWithoutNetmask + "fqdn: c.example # ours\n");
  const std::string old = dir.file("tovrik.conf.old");
  const std::string elsewhere = dir.write("elsewhere", "not to be touched\n");
  ASSERT_EQ(symlink(elsewhere.c_str(), old.c_str()), 0);
  RunResult r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "WARN   : comments are not kept when tovrik.conf is written back; its previous text "
            "is in " +
                old + "\n");
  EXPECT_EQ(ReadFile(old), kWithoutNetmask + "fqdn: c.example # ours\n");
  EXPECT_EQ(ReadFile(elsewhere), "not to be touched\n");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"elsewhere", "tovrik.conf", "tovrik.conf.old"}));

  // A "#" inside a text is no comment.
  const std::string text = kWithoutNetmask + "fqdn: \"c.example #1\"\n";
  dir.write("tovrik.conf", text);
  ASSERT_EQ(std::remove(old.c_str()), 0);
  r = RunTovrik({"--tovrikconf", conf, "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"elsewhere", "tovrik.conf"}));
}

// The kernel's files under /proc look regular, and are never written back.
TEST(ConfigWriteBack, KernelFileIsNeverWrittenBack) {
  RunResult r = RunTovrik({"--tovrikconf", "/proc/self/status", "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      r.err.ends_with("WARN   : error when persisting auto-detected settings: not "
                      "writing /proc/self/status: a file of /proc or /sys is never "
                      "written\n"))
      << r.err;
}

}  // namespace
}  // namespace tovrik::e2e

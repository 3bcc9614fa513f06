// The key module: only the key store step loads it, from beside the binary
// or from the installed layout, and a module that is missing, broken,
// writable by others or reached through what others control fails that step
// alone, with the reason. The file checked is the file loaded.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "controller_conf.h"
#include "harness.h"
#include "support/root.h"

namespace tovrik::e2e {
namespace {

const std::string kModule = std::filesystem::path(TOVRIK_TLS_MODULE).filename();
const std::string kFailure = "ERROR: failed to generate rsa key: cannot load the key module: ";

// A copy of the tool in bin/ of a folder of its own, without the key module.
class KeyModule : public testing::Test {
 protected:
  TempDir dir;
  std::string bin = dir.file("bin");
  std::string tool = bin + "/tovrik";
  std::string keystore = dir.file("etc/tovrik/tls");

  void SetUp() override {
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(TOVRIK_BIN, tool);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    dir.write("tovrik.conf", ControllerConf(dir.file("etc"), "  tls: true\n"));
  }

  // Puts the built module (or from) at path, relative to the folder.
  std::string PlaceModule(const std::string& path, mode_t mode = 0644,
                          const std::string& from = TOVRIK_TLS_MODULE) {
    const std::string to = dir.file(path);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to);
    EXPECT_EQ(chmod(to.c_str(), mode), 0);
    return to;
  }

  // Runs the copy with args, or args as they are when they begin with
  // strace; under wrapper when it is set.
  std::vector<std::string> wrapper;
  RunResult Run(std::vector<std::string> args) {
    if (args.front() != "strace") {
      args.insert(args.begin(), {tool, "--tovrikconf", dir.file("tovrik.conf")});
    }
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    const std::vector<std::string> hidingCache = HidingTheHostCache();
    args.insert(args.begin(), hidingCache.begin(), hidingCache.end());
    RunOptions opts;
    opts.unset.emplace_back("TOVRIK_CONF");
    AllowTracing(opts);
    return RunProgram(args, opts);
  }
};

// The configured library folder is where an installed package keeps its
// module: where there is one, the run hides it, so that the copy finds no
// module there either.
const std::string kInstalledModules = std::string(TOVRIK_INSTALL_FULL_LIBDIR) + "/tovrik";

TEST_F(KeyModule, MissingFailsTheKeyStoreStepAlone) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"config"},
                                               {"config", "dhcp"},
                                               {"--emptyconf", "clean"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
  }
  if (PathExists(kInstalledModules)) wrapper = Hiding(kInstalledModules);
  RunResult r = Run({"config", "--all"});
  if (CouldNotHide(r)) GTEST_SKIP() << kInstalledModules << ": " << r.err;
  EXPECT_EQ(r.status, 255);
  const std::string relative =
      std::string(TOVRIK_INSTALL_LIBDIR).starts_with('/')
          ? std::string()
          : bin + "/../" + TOVRIK_INSTALL_LIBDIR + "/tovrik/" + kModule + ", ";
  EXPECT_EQ(r.err, kFailure + kModule + " is not installed (looked for " + bin + "/" + kModule +
                       ", " + relative + TOVRIK_INSTALL_FULL_LIBDIR + "/tovrik/" + kModule + ")\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(PathExists(keystore + "/tovrik.key"));
  EXPECT_FALSE(PathExists(keystore + "/tovrik.crt"));
}

TEST_F(KeyModule, BrokenOrWritableByOthersIsRefused) {
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t folderMode;
    bool elf;
    std::string reason;
  };
  const std::string path = bin + "/" + kModule;
  const Case cases[] = {
      {"no shared object", 0644, 0755, false, path + ": file too short"},
      {"writable by the group", 0664, 0755, true,
       path + " could be written by another user: it must belong to root or to the running user "
              "and be writable by nobody else"},
      {"in a folder writable by all", 0644, 01777, true,
       "the folder " + bin +
           " could be written by another user: it must belong to root or to "
           "the running user and be writable by nobody else"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.elf) {
      PlaceModule("bin/" + kModule, c.fileMode);
    } else {
      dir.write("bin/" + kModule, "");
      ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    }
    ASSERT_EQ(chmod(bin.c_str(), c.folderMode), 0);
    RunResult r = Run({"config", "--all"});
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.err, kFailure + c.reason + "\n") << c.what;
    EXPECT_FALSE(PathExists(keystore + "/tovrik.key")) << c.what;
    ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
  }
}

// The module found in the library folder of the installed layout,
// BINDIR/../LIBDIR/tovrik/: the module with the prepared pair, so that the
// pair shows which module made it.
TEST_F(KeyModule, FoundInTheInstalledLayout) {
  if (std::string(TOVRIK_INSTALL_LIBDIR).starts_with('/')) GTEST_SKIP() << "LIBDIR is absolute";
  PlaceModule(std::string(TOVRIK_INSTALL_LIBDIR) + "/tovrik/" + kModule, 0644,
              TOVRIK_PREPARED_TLS_MODULE);
  RunResult r = Run({"config", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys generated in " + keystore + "\n");
  EXPECT_EQ(FileMode(keystore + "/tovrik.key"), 0600);
  EXPECT_EQ(ReadFile(keystore + "/tovrik.key"), ReadFile(kPreparedKey));
  auto check = RunProgram({"openssl", "x509", "-in", keystore + "/tovrik.crt", "-noout"});
  EXPECT_EQ(check.status, 0) << check.err;
}

// Through a link that another user owns, or a root link into a folder that
// another user owns (who could swap the file between the check and the
// load), the module is refused.
TEST_F(KeyModule, ReachedOnlyThroughWhatRootOrTheUserOwns) {
  TOVRIK_SKIP_UNLESS_ROOT();
  const std::string link = bin + "/" + kModule;
  const std::string theirs = dir.file("theirs");
  PlaceModule("theirs/" + kModule);
  PlaceModule("real/" + kModule);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  struct Case {
    const char* target;
    uid_t linkOwner;
    std::string reason;
  };
  const std::string notOwner = ": owned by uid 65534, neither root nor the running user";
  const Case cases[] = {
      {"../real/", 65534, "unsafe link " + link + notOwner},
      {"../theirs/", 0, "unsafe folder " + theirs + notOwner},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(link);
    ASSERT_EQ(symlink((c.target + kModule).c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    RunResult r = Run({"config", "--all"});
    EXPECT_EQ(r.status, 255) << c.target;
    EXPECT_EQ(r.err, kFailure + c.reason + "\n") << c.target;
    EXPECT_FALSE(PathExists(keystore + "/tovrik.key")) << c.target;
  }
}

// The module is opened once by name, never through a link at its name, and
// loaded through that open file. A certificate staged beside its key has the
// module loaded to read it, without a key being made.
TEST_F(KeyModule, TheFileCheckedIsTheFileLoaded) {
  PlaceModule("bin/" + kModule);
  std::filesystem::create_directories(keystore);
  const std::string key = keystore + "/tovrik.key";
  const std::string staged = keystore + "/.tovrik.crt.new";
  Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", staged, "-subj",
           "/CN=staged", "-days", "1"});
  const std::string stagedText = ReadFile(staged);
  const std::string trace = dir.file("trace");
  RunResult r = Run({"strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat", tool,
                     "--tovrikconf", dir.file("tovrik.conf"), "config", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys already exist in " + keystore + "\n");
  EXPECT_EQ(ReadFile(keystore + "/tovrik.crt"), stagedText);
  std::vector<std::string> byName;
  bool throughFd = false;
  std::istringstream calls(ReadFile(trace));
  for (std::string line; std::getline(calls, line);) {
    if (line.find(kModule) != std::string::npos) byName.push_back(line);
    throughFd = throughFd || line.find("\"/proc/self/fd/") != std::string::npos;
  }
  ASSERT_EQ(byName.size(), 1u) << ReadFile(trace);
  EXPECT_NE(byName[0].find("O_NOFOLLOW"), std::string::npos) << byName[0];
  EXPECT_TRUE(throughFd) << ReadFile(trace);
}

}  // namespace
}  // namespace tovrik::e2e

// The key module: only the key store step loads it, from beside the binary
// or from the installed layout, and a module that is missing, broken or
// writable by others fails that step alone, with the reason.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controller_conf.h"
#include "harness.h"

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

  // Puts the built module at path, relative to the folder.
  std::string PlaceModule(const std::string& path, mode_t mode = 0644) {
    const std::string to = dir.file(path);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(TOVRIK_TLS_MODULE, to);
    EXPECT_EQ(chmod(to.c_str(), mode), 0);
    return to;
  }

  RunResult Run(std::vector<std::string> args, std::vector<std::string> wrapper = {}) {
    args.insert(args.begin(), {tool, "--tovrikconf", dir.file("tovrik.conf")});
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    const std::vector<std::string> hidingCache = HidingTheHostCache();
    args.insert(args.begin(), hidingCache.begin(), hidingCache.end());
    RunOptions opts;
    opts.unset.emplace_back("TOVRIK_CONF");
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
  RunResult r =
      Run({"config", "--all"},
          PathExists(kInstalledModules) ? Hiding(kInstalledModules) : std::vector<std::string>{});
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

// One real key: the module found in the library folder of the installed
// layout, BINDIR/../LIBDIR/tovrik/.
TEST_F(KeyModule, FoundInTheInstalledLayout) {
  if (std::string(TOVRIK_INSTALL_LIBDIR).starts_with('/')) GTEST_SKIP() << "LIBDIR is absolute";
  PlaceModule(std::string(TOVRIK_INSTALL_LIBDIR) + "/tovrik/" + kModule);
  RunResult r = Run({"config", "--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys generated in " + keystore + "\n");
  EXPECT_EQ(FileMode(keystore + "/tovrik.key"), 0600);
  auto check = RunProgram({"openssl", "x509", "-in", keystore + "/tovrik.crt", "-noout"});
  EXPECT_EQ(check.status, 0) << check.err;
}

}  // namespace
}  // namespace tovrik::e2e

// The server and DHCP steps, with a fake systemctl first on PATH.

#include "services/service_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support.h"
#include "support/scoped_env.h"
#include "tklog/tklog.h"

namespace tovrik::services {
namespace {

using testutil::ReadFile;

// The end-to-end tests' fake, found beside this area's data folder.
const std::string kFakeSystemctl =
    (std::filesystem::path(TOVRIK_TEST_DATA).parent_path().parent_path() / "e2e" / "data" /
     "fake-systemctl")
        .string();

// One row of the server step table. The exit codes are text because the test hands them to the
// fake through environment variables.
struct ServerCase {
  const char* name;
  // Empty stands for no configured systemd name; that row expects a warning, no systemctl call and
  // still success.
  const char* unit;
  const char* restartExit;
  const char* enableExit;
  const char* error;  // "" for success
  const char* runs;   // the systemctl calls, one a line
  const char* out;
  const char* err;
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class ServerStepTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFakeSystemctl)) << kFakeSystemctl;
    // The link gives the fake the name that a PATH search looks for. Its target is made absolute,
    // since a relative one would be resolved from the link's own folder.
    std::filesystem::create_symlink(std::filesystem::canonical(kFakeSystemctl),
                                    bin_.file("systemctl"));
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the temporary folder, so other programs are still found while
    // systemctl resolves to the link first.
    env_.Set("PATH", bin_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    // Nothing creates this file here. When no call is logged, ReadFile gives an empty string for
    // the missing file, which is what NoUnit expects.
    env_.Set("FAKE_SYSTEMCTL_LOG", bin_.file("calls"));
    // A new record for each case keeps a unit name set by one case out of the next.
    testutil::FreshConfig(bin_.path());
  }

  // Members are destroyed in reverse order, so this folder outlives env_, whose variables name
  // paths inside it.
  testutil::TempDir bin_;
  testutil::ScopedEnv env_;
};

// The call log proves the order and the early stop: with restart exit 5 only the restart line may
// appear, while enable exit 3 leaves both lines.
TEST_P(ServerStepTest, RestartsThenEnablesTheNamedUnit) {
  const ServerCase& c = GetParam();
  config::Get()->Tovrik->SystemdName = c.unit;
  env_.Set("FAKE_SYSTEMCTL_RESTART_EXIT", c.restartExit);
  env_.Set("FAKE_SYSTEMCTL_ENABLE_EXIT", c.enableExit);

  testutil::LogCapture log(tklog::INFO);
  util::Status st = TOVRIKD();
  // Success is mapped to an empty string, so one comparison checks both the status and the exact
  // message.
  EXPECT_EQ(st.ok() ? "" : st.error().message(), c.error);
  EXPECT_EQ(ReadFile(bin_.file("calls")), c.runs);
  EXPECT_EQ(log.Out(), c.out);
  EXPECT_EQ(log.Err(), c.err);
}

// The last argument names each case after its row, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerStepTest,
    ::testing::Values(
        ServerCase{"NoUnit", "", "0", "0", "", "", "",
                   "WARN   : Not (re)starting Tovrik server: no systemd name configured\n"},
        ServerCase{"BothSucceed", "tovrikd.service", "0", "0", "",
                   "restart tovrikd.service\nenable tovrikd.service\n",
                   "Enabling and restarting the Tovrik server\n", ""},
        ServerCase{"RestartFails", "tovrikd.service", "5", "0",
                   "failed to run start cmd: exit status 5", "restart tovrikd.service\n",
                   "Enabling and restarting the Tovrik server\n", ""},
        ServerCase{"EnableFails", "tovrikd.service", "0", "3",
                   "failed to run enable cmd: exit status 3",
                   "restart tovrikd.service\nenable tovrikd.service\n",
                   "Enabling and restarting the Tovrik server\n", ""}),
    [](const ::testing::TestParamInfo<ServerCase>& p) { return p.param.name; });

struct DhcpCase {
  const char* name;
  std::optional<bool> enabled;  // nullopt: the default
  bool quiet;                   // log level ERROR instead of INFO
  const char* stdoutText;
  const char* err;
};

void PrintTo(const DhcpCase& c, std::ostream* os) { *os << c.name; }

class DhcpStepTest : public ::testing::TestWithParam<DhcpCase> {};

TEST_P(DhcpStepTest, AnnouncesOrWarns) {
  const DhcpCase& c = GetParam();
  testutil::TempDir dir;
  config::TovrikYaml& conf = testutil::FreshConfig(dir.path());
  // An unset value leaves the record's default alone, so EnabledByDefault tests that default.
  if (c.enabled) conf.DHCP->EnabledP = c.enabled;

  testutil::LogCapture log(c.quiet ? tklog::ERROR : tklog::INFO);
  testutil::StdoutCapture out;
  util::Status st = DHCP();
  // Taken before the checks, so that GoogleTest's own failure reports on standard output stay out
  // of the compared text.
  const std::string written = out.Take();
  // A disabled DHCP service is no error: those rows expect success too.
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(written, c.stdoutText);
  EXPECT_EQ(log.Out(), "");  // the announcement bypasses the logger
  EXPECT_EQ(log.Err(), c.err);
}

// The ERROR rows show the difference between the two messages: the announcement still appears, but
// the warning is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DhcpStepTest,
    ::testing::Values(
        DhcpCase{"EnabledByDefault", std::nullopt, false,
                 "Enabling and restarting the DHCP services\n", ""},
        DhcpCase{"Enabled", true, false, "Enabling and restarting the DHCP services\n", ""},
        DhcpCase{"Disabled", false, false, "",
                 "WARN   : This system is not configured as a Tovrik DHCP controller.\n"},
        DhcpCase{"EnabledAtLevelError", std::nullopt, true,
                 "Enabling and restarting the DHCP services\n", ""},
        DhcpCase{"DisabledAtLevelError", false, true, "", ""}),
    [](const ::testing::TestParamInfo<DhcpCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tovrik::services

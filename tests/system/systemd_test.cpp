/*
 * Runs SystemdStart against a fake systemctl script and compares the returned status, the commands
 * the script recorded and the log output with fixed texts. FakeSystemctl holds a temporary folder
 * and the changed environment, through which the script learns where to record and how to exit, so
 * it has to exist before the call under test. A table covers success and the failure of either
 * step. The other tests cover refused unit names, the debug messages and a PATH without systemctl.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "system/process.h"

namespace tovrik::system {
namespace {

using util::Error;
using util::Status;

using testutil::LogCapture;
using testutil::ScopedEnv;
using testutil::TempDir;

// Runs SystemdStart against the fake systemctl, first on PATH.
class FakeSystemctl {
 public:
  // Links the script under the name systemctl into a bin folder and puts that folder in front of
  // the inherited PATH, so the fake wins the lookup while other programs can still be found. Both
  // exit knobs start without a value.
  FakeSystemctl() {
    // Lexically: this area has no data folder of its own.
    const std::filesystem::path script =
        (std::filesystem::path(TOVRIK_TEST_DATA) / "../../e2e/data/fake-systemctl")
            .lexically_normal();
    EXPECT_TRUE(std::filesystem::exists(script)) << script;
    std::error_code ec;
    // The error of this call is not checked by itself: if the folder is missing, the symlink below
    // fails too and sets ec.
    std::filesystem::create_directory(dir_.file("bin"), ec);
    std::filesystem::create_symlink(script, dir_.file("bin/systemctl"), ec);
    EXPECT_FALSE(ec) << ec.message();
    const char* path = getenv("PATH");
    env_.Set("PATH", dir_.file("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    env_.Set("FAKE_SYSTEMCTL_LOG", log());
    env_.Set("FAKE_SYSTEMCTL_RESTART_EXIT", std::nullopt);
    env_.Set("FAKE_SYSTEMCTL_ENABLE_EXIT", std::nullopt);
  }

  // Sets how the fake ends for one verb: Exits("RESTART", 5) sets FAKE_SYSTEMCTL_RESTART_EXIT to
  // "5".
  void Exits(const std::string& verbKnob, int status) {
    env_.Set("FAKE_SYSTEMCTL_" + verbKnob + "_EXIT", std::to_string(status));
  }
  // The link lies one level down in bin, so a PATH of the outer folder alone finds no systemctl.
  void HideFromPath() { env_.Set("PATH", dir_.path()); }

  std::string log() const { return dir_.file("log"); }
  std::string Calls() const { return testutil::ReadFile(log()); }

 private:
  // Members are destroyed in reverse order, so the environment goes back before the folder that
  // PATH points into is removed.
  TempDir dir_;
  ScopedEnv env_;
};

struct StartCase {
  const char* name;
  int restartExit;
  int enableExit;
  std::string unit;
  std::string want;   // the failure's text; empty for success
  std::string cause;  // the attached cause's text
  std::string calls;  // what the fake recorded
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SystemdStartTest : public ::testing::TestWithParam<StartCase> {};

// The recorded calls prove the order as well as the outcome: restart comes first, and enable
// follows only if restart succeeded.
TEST_P(SystemdStartTest, RestartsThenEnables) {
  const StartCase& c = GetParam();
  FakeSystemctl fake;
  fake.Exits("RESTART", c.restartExit);
  fake.Exits("ENABLE", c.enableExit);
  LogCapture cap(tklog::INFO);
  const Status st = SystemdStart(c.unit);
  if (c.want.empty()) {
    EXPECT_TRUE(st.ok()) << st.error().message();
  } else {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.want);
    // Fatal, because the next line dereferences the cause.
    ASSERT_NE(st.error().cause(), nullptr);
    EXPECT_EQ(st.error().cause()->message(), c.cause);
  }
  EXPECT_EQ(fake.Calls(), c.calls);
  // At INFO neither a success nor a failure logs anything; a failure is reported through the
  // returned status alone.
  EXPECT_EQ(cap.Err(), "");
  EXPECT_EQ(cap.Out(), "");
}

// With a restart exit of 5 the record holds one line, as enable is not tried; with an enable exit
// of 4 it holds both. The failure's text is the step's own text, a colon and the text of the
// cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemdStartTest,
    ::testing::Values(StartCase{"BothSucceed", 0, 0, "tovrikd.service", "", "",
                                "restart tovrikd.service\nenable tovrikd.service\n"},
                      StartCase{"RestartFails", 5, 0, "tovrikd.service",
                                "failed to run start cmd: exit status 5", "exit status 5",
                                "restart tovrikd.service\n"},
                      StartCase{"EnableFails", 0, 4, "tovrikd.service",
                                "failed to run enable cmd: exit status 4", "exit status 4",
                                "restart tovrikd.service\nenable tovrikd.service\n"},
                      // Characters a shell would act on reach systemctl unchanged, as one argument.
                      StartCase{"UnitNameIsOneArgument", 0, 0, "my;unit$x*", "", "",
                                "restart my;unit$x*\nenable my;unit$x*\n"}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// A name that systemctl would take for an option, or one with blanks or
// controls, is refused and nothing runs.
TEST(SystemdStart, RefusesNamesThatAreNoUnitNames) {
  // The quoted name in the message is escaped, so control characters do not reach a terminal raw.
  // The bytes c2 85 are UTF-8 for the control character U+0085, which shows that the name is
  // examined by character and not only for ASCII controls.
  const struct {
    std::string unit;
    std::string want;
  } cases[] = {
      {"-H", "invalid systemd name \"-H\": it begins with \"-\""},
      {"--host=other@host", "invalid systemd name \"--host=other@host\": it begins with \"-\""},
      {"my  unit", "invalid systemd name \"my  unit\": it holds whitespace or control characters"},
      {"u\x1b[2J", "invalid systemd name \"u\\x1b[2J\": it holds whitespace or control characters"},
      {"u\xc2\x85", "invalid systemd name \"u\\u0085\": it holds whitespace or control characters"},
  };
  for (const auto& c : cases) {
    // A new fake for each name, so an empty record speaks for this name alone.
    FakeSystemctl fake;
    const Status st = SystemdStart(c.unit);
    ASSERT_FALSE(st.ok()) << c.unit;
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(fake.Calls(), "") << c.unit;
  }
}

// The same successful start as in the table, but at DEBUG each command is announced with its
// arguments in brackets, in the order they run.
TEST(SystemdStart, LogsItsStepsAtDebug) {
  FakeSystemctl fake;
  LogCapture cap(tklog::DEBUG);
  ASSERT_TRUE(SystemdStart("tovrikd").ok());
  EXPECT_EQ(cap.Err(),
            "DEBUG  : Setting up Systemd service: tovrikd\n"
            "DEBUG  : ExecInteractive(systemctl, [restart tovrikd])\n"
            "DEBUG  : ExecInteractive(systemctl, [enable tovrikd])\n");
}

TEST(SystemdStart, MissingSystemctlFailsTheStart) {
  FakeSystemctl fake;
  fake.HideFromPath();
  const Status st = SystemdStart("tovrikd");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "failed to run start cmd: exec: \"systemctl\": executable file not found in PATH");
  // No record file exists, so neither step reached the fake: the start ended with the failed
  // lookup for restart.
  EXPECT_FALSE(std::filesystem::exists(fake.log()));
}

}  // namespace
}  // namespace tovrik::system

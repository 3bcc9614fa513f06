// The server and DHCP steps and the clean command through the real binary,
// with a fake systemctl first on PATH that records how it was run.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "controller_conf.h"
#include "harness.h"

namespace tovrik::e2e {
namespace {

const std::string kNoUnitWarning =
    "WARN   : Not (re)starting Tovrik server: no systemd name configured\n";
// Printed on stdout before the unit name is checked, so runs that refuse the name show it too.
// With --debug the same text carries an INFO prefix, which those tests put in front.
const std::string kServerLine = "Enabling and restarting the Tovrik server\n";
const std::string kUnit = "  systemd name: tovrikd\n";

// One run and what it must yield. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits and underscores.
struct ServerCase {
  const char* name;
  std::string serverLines;
  std::vector<std::string> args;
  // Settings for the fake systemctl, which takes its exit status from them:
  // FAKE_SYSTEMCTL_RESTART_EXIT set to 3 makes the restart fail with status 3.
  std::map<std::string, std::string> env;
  std::string out;
  std::string err;
  int status;
  // One line for each run of systemctl, holding its arguments in order; empty text means that it
  // must not have run.
  std::string systemctlLog;
};

// GoogleTest finds this through the parameter's namespace and uses it in its messages; without it
// a failure would dump the bytes of the struct.
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

// Empty, as each test builds its own folder. The plain tests below share the suite name without a
// clash, since the table's suite is registered as E2e/ServerStep.
class ServerStep : public testing::TestWithParam<ServerCase> {};

TEST_P(ServerStep, RunsSystemctlAsConfigured) {
  const ServerCase& c = GetParam();
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", ControllerConf(dir.file("etc"), c.serverLines));
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  opts.env = c.env;
  // Set after the copy of the case's settings, so a case cannot point the log elsewhere.
  opts.env["FAKE_SYSTEMCTL_LOG"] = dir.file("systemctl.log");
  std::vector<std::string> args = {"--tovrikconf", conf};
  args.insert(args.end(), c.args.begin(), c.args.end());

  auto r = RunTovrik(args, opts);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(dir.read("systemctl.log"), c.systemctlLog);
  // The test does not create this folder, so finding it would mean that the run wrote there.
  EXPECT_FALSE(PathExists(dir.file("etc"))) << "TLS is off: no key store";
}

// Restart comes before enable, and a failure ends the sequence: with a restart status of 3 the log
// holds one line, with an enable status of 4 it holds both. Either way tovrik itself ends with 255
// and names the inner status in its message. Without --all a configured unit is left alone and
// nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    E2e, ServerStep,
    testing::Values(
        ServerCase{"no_unit", "", {"config", "--all"}, {}, "", kNoUnitWarning, 0, ""},
        ServerCase{
            "no_unit_tls_false", "  tls: false\n", {"config", "-a"}, {}, "", kNoUnitWarning, 0, ""},
        ServerCase{
            "no_unit_above_warn", "", {"--loglevel", "40", "config", "-a"}, {}, "", "", 0, ""},
        ServerCase{"unit_without_all", kUnit, {"config"}, {}, "", "", 0, ""},
        ServerCase{"unit",
                   kUnit,
                   {"config", "--all"},
                   {},
                   kServerLine,
                   "",
                   0,
                   "restart tovrikd\nenable tovrikd\n"},
        ServerCase{"unit_short_option",
                   kUnit,
                   {"config", "-a"},
                   {},
                   kServerLine,
                   "",
                   0,
                   "restart tovrikd\nenable tovrikd\n"},
        ServerCase{"restart_fails",
                   kUnit,
                   {"config", "--all"},
                   {{"FAKE_SYSTEMCTL_RESTART_EXIT", "3"}},
                   kServerLine,
                   "ERROR: failed to run start cmd: exit status 3\n",
                   255,
                   "restart tovrikd\n"},
        ServerCase{"enable_fails",
                   kUnit,
                   {"config", "--all"},
                   {{"FAKE_SYSTEMCTL_ENABLE_EXIT", "4"}},
                   kServerLine,
                   "ERROR: failed to run enable cmd: exit status 4\n",
                   255,
                   "restart tovrikd\nenable tovrikd\n"},
        // Unit names that systemctl would take for options, or that hold
        // blanks or controls, are refused before it runs.
        ServerCase{"unit_like_a_long_option",
                   "  systemd name: \"--host=other@host\"\n",
                   {"config", "--all"},
                   {},
                   kServerLine,
                   "ERROR: invalid systemd name \"--host=other@host\": it begins with \"-\"\n",
                   255,
                   ""},
        ServerCase{"unit_like_a_short_option",
                   "  systemd name: \"-H\"\n",
                   {"config", "--all"},
                   {},
                   kServerLine,
                   "ERROR: invalid systemd name \"-H\": it begins with \"-\"\n",
                   255,
                   ""},
        ServerCase{"unit_with_a_blank",
                   "  systemd name: \"tovrikd other\"\n",
                   {"config", "--all"},
                   {},
                   kServerLine,
                   "ERROR: invalid systemd name \"tovrikd other\": it holds whitespace or control "
                   "characters\n",
                   255,
                   ""},
        ServerCase{"unit_with_a_tab",
                   "  systemd name: \"tovrikd\\tx\"\n",
                   {"config", "--all"},
                   {},
                   kServerLine,
                   "ERROR: invalid systemd name \"tovrikd\\tx\": it holds whitespace or control "
                   "characters\n",
                   255,
                   ""}),
    [](const testing::TestParamInfo<ServerCase>& tpi) { return tpi.param.name; });

// Values from the file reach the terminal with their control characters
// escaped, as in parse errors: the key store folder in INFO lines, its files
// in DEBUG lines and the unit name in DEBUG lines and in the error.
TEST(ServerStep, TerminalEscapesFromTheFileAreShownEscaped) {
  TempDir dir;
  // Here the compiler turns the escape into a real ESC byte, so the folder on disk has that byte
  // in its name.
  const std::string etc = dir.file("e\x1b[31m");
  // Both files have to exist for the run to report existing keys. The certificate's text is not
  // PEM, which brings out the warning that also shows its path.
  dir.write("e\x1b[31m/tovrik/tls/tovrik.key", "a key\n");
  dir.write("e\x1b[31m/tovrik/tls/tovrik.crt", "a certificate\n");
  // In the file the byte is spelled as the YAML escape \e inside double quotes; the parser turns
  // it into ESC, so the path leads to the folder made above.
  std::string conf = dir.write("tovrik.conf", ControllerConf("\"" + dir.file("e\\e[31m") + "\"",
                                                             "  tls: true\n  systemd name: "
                                                             "\"u\\e]0;x\\a\"\n"));
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  opts.env["FAKE_SYSTEMCTL_LOG"] = dir.file("systemctl.log");

  auto r = RunTovrik({"--debug", "--tovrikconf", conf, "config", "--all"}, opts);
  // The doubled backslash stands for a literal one: the output must hold the four characters \x1b,
  // not the byte.
  const std::string kBadUnit =
      "invalid systemd name \"u\\x1b]0;x\\a\": it holds whitespace or control characters";
  EXPECT_EQ(r.status, 255);
  // With --debug the error appears twice, after STACK TRACE on stdout and after ERROR on stderr,
  // so both places are checked for the escaped form.
  EXPECT_EQ(r.out, "INFO   : TLS keys already exist in \"" + dir.path() +
                       "/e\\x1b[31m/tovrik/tls\"\nINFO   : " + kServerLine +
                       "\nSTACK TRACE: " + kBadUnit + "\n");
  EXPECT_EQ(
      r.err,
      "DEBUG  : Set log level to: 10, DEBUG\n"
      "DEBUG  : Reading tovrik.conf from: " +
          conf + "\nDEBUG  : Checking if path exists as a file: \"" + dir.path() +
          "/e\\x1b[31m/tovrik/tls/tovrik.key\"\nDEBUG  : Checking if path exists as a file: \"" +
          dir.path() + "/e\\x1b[31m/tovrik/tls/tovrik.crt\"\nWARN   : certificate \"" + dir.path() +
          "/e\\x1b[31m/tovrik/tls/tovrik.crt\" cannot be read as PEM; to renew it, remove both "
          "files and run \"tovrik config --all\"\n"
          "DEBUG  : Setting up Systemd service: \"u\\x1b]0;x\\a\"\n"
          "ERROR: " +
          kBadUnit + "\n");
  // The debug line about setting up the service comes before the name is refused, so the log is
  // what proves that systemctl did not run.
  EXPECT_EQ(dir.read("systemctl.log"), "");
}

// The ordinary counterpart of the test above: a name without special characters appears bare in
// the debug line, and with no tls line in the configuration the output has no key store checks.
TEST(ServerStep, DebugShowsEachRunOfSystemctl) {
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", ControllerConf(dir.file("etc"), kUnit));
  RunOptions opts;
  opts.pathPrefix = FakeSystemctlDir();
  opts.env["FAKE_SYSTEMCTL_LOG"] = dir.file("systemctl.log");

  auto r = RunTovrik({"--debug", "--tovrikconf", conf, "config", "--all"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "INFO   : " + kServerLine);
  EXPECT_EQ(r.err,
            "DEBUG  : Set log level to: 10, DEBUG\n"
            "DEBUG  : Reading tovrik.conf from: " +
                conf +
                "\n"
                "DEBUG  : Setting up Systemd service: tovrikd\n"
                "DEBUG  : ExecInteractive(systemctl, [restart tovrikd])\n"
                "DEBUG  : ExecInteractive(systemctl, [enable tovrikd])\n");
  EXPECT_EQ(dir.read("systemctl.log"), "restart tovrikd\nenable tovrikd\n");
}

struct CommandCase {
  const char* name;
  std::string more;  // sections after "tovrik"
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Needed to switch DHCP off, because a configuration with no dhcp section counts as enabled.
const std::string kDhcpOff = "dhcp:\n  enabled: false\n";
const std::string kDhcpLine = "Enabling and restarting the DHCP services\n";
const std::string kDhcpWarning =
    "WARN   : This system is not configured as a Tovrik DHCP controller.\n";

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, PrintsWhatItShould) {
  const CommandCase& c = GetParam();
  TempDir dir;
  std::string conf = dir.write("tovrik.conf", ControllerConf(dir.file("etc"), "", c.more));
  std::vector<std::string> args = {"--tovrikconf", conf};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = RunTovrik(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// Disabled DHCP is not an error: the run warns and returns 0, and at level 40 it does so in
// silence.
INSTANTIATE_TEST_SUITE_P(
    E2e, Command,
    testing::Values(
        CommandCase{"dhcp_on_by_default", "", {"config", "dhcp"}, kDhcpLine, "", 0},
        CommandCase{"dhcp_on", "dhcp:\n  enabled: true\n", {"config", "dhcp"}, kDhcpLine, "", 0},
        CommandCase{"dhcp_off", kDhcpOff, {"config", "dhcp"}, "", kDhcpWarning, 0},
        // The announcement bypasses the logger, the warning does not.
        CommandCase{
            "dhcp_on_above_warn", "", {"--loglevel", "40", "config", "dhcp"}, kDhcpLine, "", 0},
        CommandCase{
            "dhcp_off_above_warn", kDhcpOff, {"--loglevel", "40", "config", "dhcp"}, "", "", 0},
        // At VERBOSE a logged INFO line would carry its prefix.
        CommandCase{"dhcp_on_verbose_is_bare", "", {"-v", "config", "dhcp"}, kDhcpLine, "", 0},
        CommandCase{"clean", "", {"clean"}, "", "", 0},
        CommandCase{"clean_extra_word",
                    "",
                    {"clean", "frob"},
                    "",
                    "ERROR: unknown command \"frob\" for \"tovrik clean\"\n",
                    255}),
    [](const testing::TestParamInfo<CommandCase>& tpi) { return tpi.param.name; });

TEST(Command, CleanRunsOnDefaultsAlone) {
  TempDir dir;
  // The named file does not exist, so success shows that --emptyconf does without it.
  auto r = RunTovrik({"--emptyconf", "--tovrikconf", dir.file("missing.conf"), "clean"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

// The file is missing as well, so the message tells which check came first: the extra word has to
// be reported, not the file.
TEST(Command, ExtraWordFailsBeforeTheFileIsRead) {
  TempDir dir;
  auto r = RunTovrik({"--tovrikconf", dir.file("missing.conf"), "config", "dhcp", "frob"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: unknown command \"frob\" for \"tovrik config dhcp\"\n");
}

}  // namespace
}  // namespace tovrik::e2e

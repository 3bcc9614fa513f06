// The command line through the real binary: help pages, dispatch and the
// framework's failure texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace tovrik::e2e {
namespace {

// Runs the tovrik binary with lists of words and compares its standard output, standard error and
// exit status with exact text. The expected help pages are strings built at start-up from top to
// bottom, and most of them append the shared options block, so that block and the page helper have
// to stay above the pages that use them. One parameterised test takes its command lines from three
// tables: help pages, failures and runs that succeed. The separate tests after it cover what
// depends on a configuration file or needs looser checks: the version, the choice of file,
// completion requests and the completion scripts.
const std::string kGlobalOptions =
    "Global Options:\n"
    "  -d, --debug               debug output\n"
    "      --tovrikconf string   Set the tovrik configuration file\n"
    "  -v, --verbose             verbose output\n";

// The root page lists the global options itself instead of appending kGlobalOptions, because here
// they stand under "Options:" with -h sorted in between. A change to a global option's text
// therefore has to be made in both strings.
const std::string kRootPage =
    "\n"
    "Control interface to the TovRIK Cluster Provisioning System.\n"
    "\n"
    "Usage:\n"
    "  tovrik COMMAND [OPTIONS]\n"
    "\n"
    "Available Commands:\n"
    "  clean       Clean up\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      Manage tovrik configuration\n"
    "  help        Help about any command\n"
    "\n"
    "Options:\n"
    "  -d, --debug               debug output\n"
    "  -h, --help                help for tovrik\n"
    "      --tovrikconf string   Set the tovrik configuration file\n"
    "  -v, --verbose             verbose output\n"
    "\n"
    "Use \"tovrik COMMAND --help\" for more information about a COMMAND.\n"
    "\n";

// Each options block is padded to its own longest entry: --all and --help line up with each other
// here, while the global block below them is aligned to "--tovrikconf string". A longer option for
// config shifts this block only.
const std::string kConfigPage =
    "\n"
    "This application allows you to manage and initialize Tovrik configuration\n"
    "services based on the configuration in the tovrik.conf file.\n"
    "\n"
    "Usage:\n"
    "  tovrik config [options]\n"
    "  tovrik config COMMAND [OPTIONS]\n"
    "\n"
    "Available Commands:\n"
    "  dhcp        Manage and initialize DHCP\n"
    "\n"
    "Options:\n"
    "  -a, --all    Configure all services\n"
    "  -h, --help   help for config\n"
    "\n" +
    kGlobalOptions +
    "\n"
    "Use \"tovrik config COMMAND --help\" for more information about a COMMAND.\n"
    "\n";

// A command without subcommands has no "Available Commands" part and no closing hint, so the page
// ends with one blank line right after the global options.
const std::string kCleanPage =
    "\n"
    "This command cleans the OCI cache and removes leftovers from deleted nodes\n"
    "\n"
    "Usage:\n"
    "  tovrik clean\n"
    "\n"
    "Options:\n"
    "  -h, --help   help for clean\n"
    "\n" +
    kGlobalOptions + "\n";

// Expected both from "config dhcp -h" and from "help config dhcp", so the two ways of asking have
// to print the same bytes.
const std::string kDhcpPage =
    "\n"
    "DHCP is a dependent service to Drumlane. This command will configure DHCP as defined\n"
    "in the drumlane.conf file.\n"
    "\n"
    "Usage:\n"
    "  tovrik config dhcp [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h, --help   help for dhcp\n"
    "\n" +
    kGlobalOptions + "\n";

// The help command's own page, reached by "help --help" and by "help help". Plain "help" and
// "help" with an unknown word print the root page instead.
const std::string kHelpPage =
    "\n"
    "Help provides help for any command in the application.\n"
    "Simply type tovrik help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  tovrik help [command] [flags]\n"
    "\n"
    "Options:\n"
    "  -h, --help   help for help\n"
    "\n" +
    kGlobalOptions + "\n";

// Printed with status 0 for "completion" alone as well as with --help. That differs from config,
// which also has subcommands but runs when it is named alone.
const std::string kCompletionPage =
    "\n"
    "Generate the autocompletion script for tovrik for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  tovrik completion COMMAND [OPTIONS]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for bash\n"
    "  fish        Generate the autocompletion script for fish\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for zsh\n"
    "\n"
    "Options:\n"
    "  -h, --help   help for completion\n"
    "\n" +
    kGlobalOptions +
    "\n"
    "Use \"tovrik completion COMMAND --help\" for more information about a COMMAND.\n"
    "\n";

// Builds the page of one shell command around its own instructions. The shell word goes in twice:
// "bash" gives "tovrik completion bash [flags]" and "help for bash". It reads kGlobalOptions when
// called, which happens while the page strings below are being initialised.
std::string ShellPage(const std::string& shell, const std::string& howTo) {
  // howTo comes without a final newline: the first "\n" after it ends its last line and the second
  // makes the blank line before "Usage:". Adding howTo to the leading literal also yields a
  // std::string, which the later + signs need, since two literals cannot be added.
  return "\n" + howTo +
         "\n"
         "\n"
         "Usage:\n"
         "  tovrik completion " +
         shell +
         " [flags]\n"
         "\n"
         "Options:\n"
         "  -h, --help              help for " +
         shell +
         "\n"
         "      --no-descriptions   disable completion descriptions\n"
         "\n" +
         kGlobalOptions + "\n";
}

// Compared byte for byte with "completion bash --help", so the line breaks inside the text are
// part of the expectation. The last sentence has no newline because ShellPage adds it.
const std::string kBashPage =
    ShellPage("bash",
              "Generate the autocompletion script for the bash shell.\n\n"
              "It relies on the completion support of bash (the bash-completion package).\n\n"
              "To load completions in your current shell session:\n\n"
              "  source <(tovrik completion bash)\n\n"
              "To load completions for every new shell session, write the script once to\n"
              "the completion folder of bash-completion:\n\n"
              "  tovrik completion bash > /etc/bash_completion.d/tovrik\n\n"
              "A new shell session picks it up.");

// The backslashes belong to the C++ literal only; the page shows the quotes and ${fpath[1]} as
// they are, for the reader's shell to expand. The leading underscore in _tovrik matters to zsh,
// whose compinit looks for completion functions in files named that way.
const std::string kZshPage =
    ShellPage("zsh",
              "Generate the autocompletion script for the zsh shell.\n\n"
              "If shell completion is not already enabled in your environment, enable it\n"
              "once with:\n\n"
              "  echo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
              "To load completions in your current shell session:\n\n"
              "  source <(tovrik completion zsh)\n\n"
              "To load completions for every new shell session, write the script once to a\n"
              "folder of your fpath:\n\n"
              "  tovrik completion zsh > \"${fpath[1]}/_tovrik\"\n\n"
              "A new shell session picks it up.");

// fish finds completions by file name, so the file in the completions folder has to be called
// after the command, tovrik.fish.
const std::string kFishPage =
    ShellPage("fish",
              "Generate the autocompletion script for the fish shell.\n\n"
              "To load completions in your current shell session:\n\n"
              "  tovrik completion fish | source\n\n"
              "To load completions for every new shell session, write the script once:\n\n"
              "  tovrik completion fish > ~/.config/fish/completions/tovrik.fish\n\n"
              "A new shell session picks it up.");

// The first argument is the lower-case command word, since it ends up in the usage line, while the
// prose spells the shell's name as PowerShell. The text closes with the profile and not with the
// sentence about a new session that the other three shells share.
const std::string kPowerShellPage =
    ShellPage("powershell",
              "Generate the autocompletion script for PowerShell.\n\n"
              "To load completions in your current shell session:\n\n"
              "  tovrik completion powershell | Out-String | Invoke-Expression\n\n"
              "To load completions for every new shell session, add the line above to your\n"
              "PowerShell profile.");

// One command line and everything it must produce. Output is compared whole, so an empty out or
// err demands that nothing was written there.
struct Case {
  // The arguments after the program name, one element each. An element may hold spaces and quotes,
  // as in say "hi", or be empty, and an empty list stands for a bare "tovrik".
  std::vector<std::string> words;
  std::string out;
  std::string err;
  // The tables use two values: 0 for success, help pages included, and 255 for every failure.
  int status;
};

// googletest finds this overload through the namespace of Case, so it has to stay beside the type;
// without it a failing case would be shown as raw bytes. The tables give their cases no names,
// only running numbers that shift when a case is inserted, so this text is what identifies a case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "tovrik";
  // The quotes keep word borders and empty words visible: the words "" and "config" print as
  // tovrik '' 'config'.
  for (const auto& w : c.words) *os << " '" << w << "'";
}

// Names the configuration file through the environment and not by an option. The path need not
// exist; several tests pass a missing file on purpose, to see whether the run tries to read it.
RunOptions WithConf(const std::string& path) {
  RunOptions opts;
  opts.env["TOVRIK_CONF"] = path;
  return opts;
}

// The final line of a failed run on standard error. It is distinct from a log line, whose level is
// padded before the colon, as in "ERROR  : ".
std::string Error(const std::string& message) { return "ERROR: " + message + "\n"; }
// What a failure adds to standard output once --debug has been stored. It opens with a newline, so
// a blank line comes before it, and it repeats the message given to Error.
std::string Trace(const std::string& message) { return "\nSTACK TRACE: " + message + "\n"; }

// Keeps no state of its own; the tables below supply its cases, and each table needs its own
// prefix within this suite.
class CommandLineTest : public ::testing::TestWithParam<Case> {};

// Passes no run options, so a case that reaches the hook has to carry --emptyconf itself;
// otherwise its result would depend on which configuration the host has.
TEST_P(CommandLineTest, Prints) {
  const Case& c = GetParam();
  RunResult r = RunTovrik(c.words);
  // These are EXPECT checks, so one failing run reports its output, its error text and its status
  // together. A wrong status is easier to explain with the error text beside it.
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// Help pages: none of these runs the hook, so none reads a configuration.
INSTANTIATE_TEST_SUITE_P(
    HelpPages, CommandLineTest,
    ::testing::Values(
        Case{{}, kRootPage, "", 0}, Case{{"--help"}, kRootPage, "", 0},
        // A help request wins over a word that names no command.
        Case{{"confg", "--help"}, kRootPage, "", 0},
        // "--" takes "config" as its value: no command is found.
        Case{{"--", "config"}, kRootPage, "", 0},
        // The help switch is unknown during lookup and takes "config".
        Case{{"--help", "config"}, kRootPage, "", 0}, Case{{"-h", "config"}, kRootPage, "", 0},
        Case{{"config", "--help"}, kConfigPage, "", 0}, Case{{"config", "-h"}, kConfigPage, "", 0},
        Case{{"-d", "config", "-ah"}, kConfigPage, "", 0},
        Case{{"clean", "--help"}, kCleanPage, "", 0},
        Case{{"clean", "extra", "--help"}, kCleanPage, "", 0},
        Case{{"config", "dhcp", "-h"}, kDhcpPage, "", 0},
        Case{{"help", "--help"}, kHelpPage, "", 0}, Case{{"completion"}, kCompletionPage, "", 0},
        Case{{"completion", "--help"}, kCompletionPage, "", 0},
        Case{{"completion", "bash", "--help"}, kBashPage, "", 0},
        Case{{"completion", "zsh", "--help"}, kZshPage, "", 0},
        Case{{"completion", "fish", "--help"}, kFishPage, "", 0},
        Case{{"completion", "powershell", "--help"}, kPowerShellPage, "", 0},
        // The help command runs the hook; --emptyconf keeps it from reading.
        Case{{"--emptyconf", "help"}, kRootPage, "", 0},
        Case{{"--emptyconf", "help", "frob"}, kRootPage, "", 0},
        Case{{"help", "config", "--emptyconf"}, kConfigPage, "", 0},
        Case{{"--emptyconf", "help", "config", "dhcp"}, kDhcpPage, "", 0},
        Case{{"--emptyconf", "help", "config", "frob"}, kConfigPage, "", 0},
        Case{{"--emptyconf", "help", "help"}, kHelpPage, "", 0}));

// The framework's failures: one ERROR line, the stack trace line on standard
// output only when --debug was stored before the bad word.
INSTANTIATE_TEST_SUITE_P(
    Failures, CommandLineTest,
    ::testing::Values(
        Case{{"config", "frob"}, "", Error("unknown command \"frob\" for \"tovrik config\""), 255},
        Case{{"clean", "frob"}, "", Error("unknown command \"frob\" for \"tovrik clean\""), 255},
        Case{{"config", "dhcp", "frob"},
             "",
             Error("unknown command \"frob\" for \"tovrik config dhcp\""),
             255},
        Case{{"clean", "say \"hi\""},
             "",
             Error("unknown command \"say \\\"hi\\\"\" for \"tovrik clean\""),
             255},
        Case{{"--bogus"}, "", Error("unknown flag: --bogus"), 255},
        Case{{"--bogus=1", "config"}, "", Error("unknown flag: --bogus"), 255},
        Case{
            {"-d", "--bogus"}, Trace("unknown flag: --bogus"), Error("unknown flag: --bogus"), 255},
        Case{{"--bogus", "-d"}, "", Error("unknown flag: --bogus"), 255},
        // A word that names no command fails, before the hook runs.
        Case{{"frob"}, "", Error("unknown command \"frob\" for \"tovrik\""), 255},
        Case{{"confg"}, "", Error("unknown command \"confg\" for \"tovrik\""), 255},
        // Options are parsed first: an option the root does not know fails so.
        Case{{"confg", "--all"}, "", Error("unknown flag: --all"), 255},
        Case{{"Config"}, "", Error("unknown command \"Config\" for \"tovrik\""), 255},
        Case{{"-v", "frob", "x"}, "", Error("unknown command \"frob\" for \"tovrik\""), 255},
        // An empty word names no command.
        Case{{"", "config"}, "", Error("unknown command \"\" for \"tovrik\""), 255},
        Case{{"completion", "frob"},
             "",
             Error("unknown command \"frob\" for \"tovrik completion\""),
             255},
        // "--" takes the word after it during lookup; only option parsing
        // then ends the options there.
        Case{{"config", "--", "dhcp"},
             "",
             Error("unknown command \"dhcp\" for \"tovrik config\""),
             255},
        Case{{"--", "x", "config"}, "", Error("unknown command \"x\" for \"tovrik config\""), 255},
        Case{{"config", "--", "frob"},
             "",
             Error("unknown command \"frob\" for \"tovrik config\""),
             255},
        Case{{"--", "--emptyconf", "config"},
             "",
             Error("unknown command \"--emptyconf\" for \"tovrik config\""),
             255},
        Case{{"config", "dhcp", "--all"}, "", Error("unknown flag: --all"), 255},
        Case{{"-x"}, "", Error("unknown shorthand flag: 'x' in -x"), 255},
        // A letter is the whole character.
        Case{{"clean", "-\xc3\xa9"},
             "",
             Error("unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"),
             255},
        Case{{"clean", "-v\xc3\xa9x"},
             "",
             Error("unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9x"),
             255},
        Case{{"-dx"},
             Trace("unknown shorthand flag: 'x' in -x"),
             Error("unknown shorthand flag: 'x' in -x"),
             255},
        Case{{"-xd"}, "", Error("unknown shorthand flag: 'x' in -xd"), 255},
        Case{{"--tovrikconf"}, "", Error("flag needs an argument: --tovrikconf"), 255},
        Case{{"config", "--tovrikconf"}, "", Error("flag needs an argument: --tovrikconf"), 255},
        Case{{"---x"}, "", Error("bad flag syntax: ---x"), 255},
        Case{{"--=x"}, "", Error("bad flag syntax: --=x"), 255},
        Case{{"--loglevel", "DEBUG", "config"},
             "",
             Error("invalid argument \"DEBUG\" for \"--loglevel\" flag: invalid syntax"),
             255},
        Case{{"--loglevel=99999999999999999999", "clean"},
             "",
             Error("invalid argument \"99999999999999999999\" for \"--loglevel\" flag: value out "
                   "of range"),
             255},
        Case{{"--debug=maybe"},
             "",
             Error("invalid argument \"maybe\" for \"-d, --debug\" flag: invalid syntax"),
             255},
        Case{{"--debug="},
             "",
             Error("invalid argument \"\" for \"-d, --debug\" flag: invalid syntax"),
             255},
        Case{{"-d="},
             "",
             Error("invalid argument \"\" for \"-d, --debug\" flag: invalid syntax"),
             255},
        Case{{"-vd="},
             "",
             Error("invalid argument \"\" for \"-d, --debug\" flag: invalid syntax"),
             255},
        Case{{"config", "-a=2"},
             "",
             Error("invalid argument \"2\" for \"-a, --all\" flag: invalid syntax"),
             255},
        Case{{"--emptyconf=yes", "clean"},
             "",
             Error("invalid argument \"yes\" for \"--emptyconf\" flag: invalid syntax"),
             255},
        // A help request does not win over an option error.
        Case{{"clean", "--bogus", "--help"}, "", Error("unknown flag: --bogus"), 255},
        Case{{"--emptyconf", "completion", "bash", "extra"},
             "",
             Error("unknown command \"extra\" for \"tovrik completion bash\""),
             255}));

// Runs that reach the hook, with the levels it sets.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineTest,
    ::testing::Values(
        Case{{"--emptyconf", "clean"}, "", "", 0}, Case{{"clean", "--emptyconf", "-v"}, "", "", 0},
        Case{{"config", "--emptyconf", "--"}, "", "", 0},
        Case{{"--emptyconf", "config", "dhcp"},
             "Enabling and restarting the DHCP services\n",
             "",
             0},
        Case{{"-d", "--emptyconf", "clean"}, "", "DEBUG  : Set log level to: 10, DEBUG\n", 0},
        Case{{"-dv", "--emptyconf", "clean"}, "", "DEBUG  : Set log level to: 10, DEBUG\n", 0},
        Case{{"--debug=false", "--emptyconf", "clean"}, "", "", 0},
        // 20 is INFO: no second setting. 30 is set after DEBUG, silently.
        Case{{"--debug", "--loglevel", "20", "--emptyconf", "config"},
             "",
             "DEBUG  : Set log level to: 10, DEBUG\n",
             0},
        Case{{"--debug", "--loglevel", "30", "--emptyconf", "config"},
             "",
             "DEBUG  : Set log level to: 10, DEBUG\n",
             0},
        Case{{"--loglevel=0x0a", "--emptyconf", "clean"},
             "",
             "DEBUG  : Set log level to: 10, DEBUG\n",
             0},
        Case{{"--loglevel", "012", "--emptyconf", "clean"},
             "",
             "DEBUG  : Set log level to: 10, DEBUG\n",
             0}));

// --version answers before the hook, so a configuration that cannot be read
// stops nothing; a help request wins over it.
TEST(CommandLine, VersionReadsNothing) {
  // Reading this path would end the run with 255, as the hook tests below show for a missing file.
  // Status 0 therefore proves that the version was answered first.
  const RunOptions opts = WithConf("/nonexistent/tovrik.conf");
  // The first entry spells out its type so that the element type of the list can be deduced; the
  // bare braces after it are then converted to the same type.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--version"},
                                                {"config", "--version"},
                                                {"config", "dhcp", "--version", "-d"},
                                                {"--version", "clean", "--all"}}) {
    RunResult r = RunTovrik(words, opts);
    // Picks out the fourth command line. --all is an option of config and not of clean, so option
    // parsing fails before --version gets its answer.
    if (words.back() == "--all") {
      EXPECT_EQ(r.err, Error("unknown flag: --all"));
      EXPECT_EQ(r.status, 255);
      continue;
    }
    // The pieces are joined as adjacent literals, which requires TOVRIK_VERSION to be defined as a
    // quoted string.
    EXPECT_EQ(r.out, "tovrik " TOVRIK_VERSION "\n");
    // One of the lines also carries -d. Empty error output shows that the log level was not set
    // either, since the hook would have announced it with a DEBUG line.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Both switches are known here, so parsing succeeds and only precedence decides. The expected
  // output is the root page alone, without a version line.
  RunResult help = RunTovrik({"--version", "--help"}, opts);
  EXPECT_EQ(help.out, kRootPage);
  EXPECT_EQ(help.status, 0);
}

// Covers requests that would succeed with a readable configuration. With a missing one, not even a
// part of the page or script may appear on standard output.
TEST(CommandLineHook, UnreadableConfigurationStopsHelpAndCompletionRequests) {
  TempDir dir;
  const std::string missing = dir.file("missing.conf");
  // The system's message is kept apart because it occurs in three places: in the log line, in the
  // final ERROR line and, with -d, in the stack trace line.
  const std::string failure = "open " + missing + ": no such file or directory";
  // The failure is reported twice, first by the log with its padded level and a prefix, then by
  // the command line framework with the bare message. The order of the two lines is part of the
  // check.
  const std::string err =
      "ERROR  : error reading configuration file: " + failure + "\n" + Error(failure);
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"--tovrikconf", missing, "help", "config"},
                                             {"--tovrikconf", missing, "clean"},
                                             {"--tovrikconf", missing, "completion", "bash"}}) {
    RunResult r = RunTovrik(words);
    // The last words config, clean and bash differ, so one of them is enough to tell which run
    // failed.
    EXPECT_EQ(r.out, "") << words.back();
    EXPECT_EQ(r.err, err) << words.back();
    EXPECT_EQ(r.status, 255) << words.back();
  }
  // The request command parses no options: the file comes from TOVRIK_CONF.
  RunResult r = RunTovrik({"__complete", ""}, WithConf(missing));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, 255);
  // Checks the trace line on standard output. Standard error is not compared in this run, because
  // -d adds DEBUG lines such as the log level there.
  r = RunTovrik({"-d", "--tovrikconf", missing, "clean"});
  EXPECT_EQ(r.out, Trace(failure));
  EXPECT_EQ(r.status, 255);
}

// Three runs settle the precedence between them: a good option with a bad variable succeeds, the
// variable alone is honoured, and a bad option with a good variable fails.
TEST(CommandLineHook, OptionBeatsEnvironmentForTheConfigurationFile) {
  TempDir dir;
  // An empty file is accepted as a configuration, so a failure in this test can only come from the
  // choice of path.
  const std::string conf = dir.write("tovrik.conf", "");
  const std::string missing = dir.file("missing.conf");
  RunResult r = RunTovrik({"--tovrikconf", conf, "clean"}, WithConf(missing));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = RunTovrik({"clean"}, WithConf(conf));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = RunTovrik({"--tovrikconf", missing, "clean"}, WithConf(conf));
  // The readable file in TOVRIK_CONF does not rescue the run: a file named by the option is final,
  // with no falling back.
  EXPECT_EQ(r.status, 255);
}

// The last word is the one being completed and may be empty; the words before it are context. Each
// candidate is a line with the word, a tab and its description, and the answer ends with a
// directive line, ":0" where the shell may offer files and ":1" in the other answers. For example
// "con" keeps config but drops completion, which differs at the third letter.
TEST(CompletionRequest, AnswersCandidatesAndDirective) {
  TempDir dir;
  // The file has to come from the environment, since __complete does not parse options such as
  // --tovrikconf for itself. In these requests they are only part of the line being completed.
  const RunOptions opts = WithConf(dir.write("tovrik.conf", ""));
  struct Request {
    std::vector<std::string> words;
    std::string answer;
  };
  // Two entries with --tovrikconf show its value being followed: with an empty last word that
  // value is what is being completed, so no command is offered, while in "--tovrikconf x cl" the x
  // is used up as the value and cl completes to clean. The list for "config --" holds long names
  // only and, like the help pages, omits --loglevel and --emptyconf.
  for (const Request& q : std::vector<Request>{
           {{""},
            "clean\tClean up\n"
            "completion\tGenerate the autocompletion script for the specified shell\n"
            "config\tManage tovrik configuration\n"
            "help\tHelp about any command\n"
            ":1\n"},
           {{"con"}, "config\tManage tovrik configuration\n:1\n"},
           {{"config", ""}, "dhcp\tManage and initialize DHCP\n:1\n"},
           {{"clean", ""}, ":1\n"},
           {{"config", "dhcp", ""}, ":1\n"},
           {{"config", "--"},
            "--all\tConfigure all services\n"
            "--debug\tdebug output\n"
            "--help\thelp for config\n"
            "--tovrikconf\tSet the tovrik configuration file\n"
            "--verbose\tverbose output\n"
            ":1\n"},
           {{"--tovrikconf", ""}, ":0\n"},
           {{"--tovrikconf", "x", "cl"}, "clean\tClean up\n:1\n"},
           {{"completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:1\n"},
           // The shell commands have no completion rule: the shell may offer files.
           {{"completion", "bash", ""}, ":0\n"},
           {{"completion", "powershell", "x", ""}, ":0\n"},
           // "--" ends the options, not the command words.
           {{"--", "con"}, "config\tManage tovrik configuration\n:1\n"},
           {{"config", "--", ""}, "dhcp\tManage and initialize DHCP\n:1\n"}}) {
    // The request command goes first and the words follow unchanged, including a final empty one.
    // Dropping that empty word would ask about the word before it instead.
    std::vector<std::string> words{"__complete"};
    words.insert(words.end(), q.words.begin(), q.words.end());
    RunResult r = RunTovrik(words, opts);
    EXPECT_EQ(r.out, q.answer) << q.words.front();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Producing a script runs the hook, so each call passes --emptyconf to keep the host's
// configuration out of it.
TEST(CompletionScripts, AreWrittenAfterTheHook) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    RunResult r = RunTovrik({"--emptyconf", "completion", shell});
    EXPECT_EQ(r.status, 0) << shell;
    EXPECT_EQ(r.err, "") << shell;
    // Each script has to call the binary back for its candidates, which ties it to the requests
    // tested above. The rest of the script is not compared.
    EXPECT_NE(r.out.find("tovrik __complete"), std::string::npos) << shell;
    RunResult plain = RunTovrik({"--emptyconf", "completion", shell, "--no-descriptions"});
    EXPECT_EQ(plain.status, 0) << shell;
    // Asserts only that --no-descriptions changes the script, not in what way.
    EXPECT_NE(plain.out, r.out) << shell;
  }
  // compinit reads the first line of a file to learn which command it completes, so the tag has to
  // open the output; finding it further down would not do.
  EXPECT_TRUE(RunTovrik({"--emptyconf", "completion", "zsh"}).out.starts_with("#compdef tovrik\n"));
  // -Native is what makes PowerShell apply the completer to an external program and not to a
  // cmdlet's parameter, and the quoted name has to match the binary.
  EXPECT_NE(RunTovrik({"--emptyconf", "completion", "powershell"})
                .out.find("Register-ArgumentCompleter -Native -CommandName 'tovrik'"),
            std::string::npos);
}

}  // namespace
}  // namespace tovrik::e2e

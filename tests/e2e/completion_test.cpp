// The generated completion scripts, loaded into real bash, zsh and fish. The
// tool is found on PATH as "tovrik"; TOVRIK_CONF names an empty file so that
// the request's hook reads nothing of the host.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace tovrik::e2e {
namespace {

using Lines = std::vector<std::string>;

// Splits at newlines and drops them, so "a\nb\n" gives {"a", "b"} and a final newline adds no
// empty line. Empty text gives an empty list, which lets the tests compare with Lines{} to say
// that a shell printed nothing at all.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Words of a command line as a shell splits them; a trailing blank starts an
// empty word.
Lines Words(const std::string& line) {
  Lines words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  // Extraction with >> skips blanks, so the word under the cursor has to be added by hand: "tovrik
  // config " becomes {"tovrik", "config", ""}. Without the empty word the shell would be asked to
  // complete "config" itself instead of what follows it. Quotes are not interpreted.
  if (line.ends_with(" ")) words.push_back("");
  return words;
}

// Googletest builds a new fixture for each test, so a test may change opts_ without affecting the
// others. Each shell helper first has Script() generate the completion script, then sources it in
// a real shell run with opts_, and returns what came out as lines to compare in order.
class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(symlink(TOVRIK_BIN, bin_.file("tovrik").c_str()), 0);
    conf_ = home_.write("tovrik.conf", "");
    // Files that a fallback to file names would offer.
    for (const char* f : {"clean.log", "config-notes", "somefile.txt"}) work_.write(f, "x");
    opts_.pathPrefix = bin_.path();
    opts_.env["TOVRIK_CONF"] = conf_;
    opts_.env["HOME"] = home_.path();
    // The shells start in a folder apart from the configuration and the scripts, so a fallback to
    // file names can show just the three files written above. Two of them begin like subcommands,
    // so they would also turn up after a prefix such as "con".
    opts_.cwd = work_.path();
  }

  // The script for shell, made by the tool itself and kept in a file.
  std::string Script(const std::string& shell, bool descriptions) {
    std::vector<std::string> words{"--emptyconf", "completion", shell};
    if (!descriptions) words.push_back("--no-descriptions");
    // Run without opts_, so a test that points TOVRIK_CONF elsewhere changes the completion
    // request made from the shell, not the making of the script.
    RunResult r = RunTovrik(words);
    EXPECT_EQ(r.status, 0) << r.err;
    return home_.write(shell + (descriptions ? ".desc" : ".plain"), r.out);
  }

  // COMPREPLY after calling the script's function, one "reply" line each,
  // after a "compopt ..." line for each time it switched file names off.
  Lines Bash(const std::string& line, bool descriptions = true) {
    // After -c, "bash" becomes $0 and the script's path $1; the shift leaves just the words of the
    // line. For "tovrik con" that gives COMP_CWORD 1 and COMP_POINT 10. An empty last word
    // survives "$*" as a trailing blank. The compopt function hides the builtin, which fails
    // outside a running completion, and records the call instead.
    std::vector<std::string> argv{"bash",
                                  "--norc",
                                  "--noprofile",
                                  "-c",
                                  R"(source "$1"; shift
compopt() { printf 'compopt %s\n' "$*"; }
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
__tovrik_complete
for r in "${COMPREPLY[@]}"; do printf 'reply %s\n' "$r"; done)",
                                  "bash",
                                  Script("bash", descriptions)};
    for (const auto& w : Words(line)) argv.push_back(w);
    RunResult r = RunProgram(argv, opts_);
    EXPECT_EQ(r.status, 0) << r.err;
    return SplitLines(r.out);
  }

  Lines Zsh(const std::string& line, bool descriptions = true) {
    const std::string out = home_.file("zsh.out");
    RunResult r = RunProgram({"zsh", "-f", std::string(TOVRIK_TEST_DATA) + "/zsh-complete.zsh",
                              Script("zsh", descriptions), line, out},
                             opts_);
    EXPECT_EQ(r.status, 0) << r.err;
    Lines lines = SplitLines(ReadFile(out));
    // The trailing "END" tells a finished completion with no matches from one that stopped early.
    // EXPECT does not return, so the next line has to check for an empty list again before
    // pop_back().
    EXPECT_FALSE(lines.empty() || lines.back() != "END") << "completion did not finish";
    if (!lines.empty()) lines.pop_back();
    return lines;
  }

  Lines Fish(const std::string& line, bool descriptions = true) {
    // The line is passed whole through $argv, so it needs no quoting and keeps its trailing blank.
    // Fish prints a candidate and its description separated by a tab.
    RunResult r = RunProgram({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                              Script("fish", descriptions), line},
                             opts_);
    EXPECT_EQ(r.status, 0) << r.err;
    return SplitLines(r.out);
  }

  TempDir bin_;
  TempDir home_;
  TempDir work_;
  std::string conf_;
  RunOptions opts_;
};

const std::string kNoFiles = "compopt +o default";

TEST_F(ShellCompletion, Bash) {
  EXPECT_EQ(Bash("tovrik "),
            (Lines{kNoFiles, "reply clean  (Clean up)",
                   "reply completion  (Generate the autocompletion script for the specified shell)",
                   "reply config  (Manage tovrik configuration)",
                   "reply help  (Help about any command)"}));
  // A lone candidate comes without its description, since bash would insert the whole reply into
  // the command line.
  EXPECT_EQ(Bash("tovrik con"), (Lines{kNoFiles, "reply config"}));
  EXPECT_EQ(Bash("tovrik config "), (Lines{kNoFiles, "reply dhcp"}));
  // No candidates, but file names are still switched off; compare the empty list expected for a
  // file name value below.
  EXPECT_EQ(Bash("tovrik clean "), Lines{kNoFiles});
  EXPECT_EQ(Bash("tovrik config dhcp "), Lines{kNoFiles});
  EXPECT_EQ(Bash("tovrik config --"),
            (Lines{kNoFiles, "reply --all  (Configure all services)",
                   "reply --debug  (debug output)", "reply --help  (help for config)",
                   "reply --tovrikconf  (Set the tovrik configuration file)",
                   "reply --verbose  (verbose output)"}));
  // A file name value: no candidates, and file names stay allowed.
  EXPECT_EQ(Bash("tovrik --tovrikconf "), Lines{});
  EXPECT_EQ(Bash("tovrik ", false),
            (Lines{kNoFiles, "reply clean", "reply completion", "reply config", "reply help"}));
  EXPECT_EQ(Bash("tovrik config --a", false), (Lines{kNoFiles, "reply --all"}));
}

TEST_F(ShellCompletion, Zsh) {
  EXPECT_EQ(
      Zsh("tovrik "),
      (Lines{"match clean", "match completion", "match config", "match help",
             "shown clean  -- Clean up",
             "shown completion  -- Generate the autocompletion script for the specified shell",
             "shown config  -- Manage tovrik configuration",
             "shown help  -- Help about any command"}));
  // Unlike in bash, a lone match keeps its description here: zsh holds the inserted text ("match")
  // apart from the displayed text ("shown").
  EXPECT_EQ(Zsh("tovrik con"),
            (Lines{"match config", "shown config  -- Manage tovrik configuration"}));
  EXPECT_EQ(Zsh("tovrik config "),
            (Lines{"match dhcp", "shown dhcp  -- Manage and initialize DHCP"}));
  EXPECT_EQ(Zsh("tovrik clean "), Lines{});
  EXPECT_EQ(Zsh("tovrik config --", false),
            (Lines{"match --all", "match --debug", "match --help", "match --tovrikconf",
                   "match --verbose", "shown --all", "shown --debug", "shown --help",
                   "shown --tovrikconf", "shown --verbose"}));
  // A file name value falls back to the files of the working folder.
  EXPECT_EQ(Zsh("tovrik --tovrikconf "),
            (Lines{"match clean.log", "match config-notes", "match somefile.txt"}));
}

TEST_F(ShellCompletion, Fish) {
  EXPECT_EQ(Fish("tovrik "),
            (Lines{"clean\tClean up",
                   "completion\tGenerate the autocompletion script for the specified shell",
                   "config\tManage tovrik configuration", "help\tHelp about any command"}));
  // The file config-notes also starts with "con", so this fails if file names are mixed in with
  // the subcommands.
  EXPECT_EQ(Fish("tovrik con"), Lines{"config\tManage tovrik configuration"});
  EXPECT_EQ(Fish("tovrik config "), Lines{"dhcp\tManage and initialize DHCP"});
  EXPECT_EQ(Fish("tovrik clean "), Lines{});
  EXPECT_EQ(
      Fish("tovrik config --"),
      (Lines{"--all\tConfigure all services", "--debug\tdebug output", "--help\thelp for config",
             "--tovrikconf\tSet the tovrik configuration file", "--verbose\tverbose output"}));
  EXPECT_EQ(Fish("tovrik --tovrikconf "), (Lines{"clean.log", "config-notes", "somefile.txt"}));
  EXPECT_EQ(Fish("tovrik ", false), (Lines{"clean", "completion", "config", "help"}));
}

TEST_F(ShellCompletion, UnreadableConfigurationOffersNothing) {
  // This name is never written, so the request made from the shell meets a configuration that
  // cannot be opened.
  opts_.env["TOVRIK_CONF"] = home_.file("missing.conf");
  EXPECT_EQ(Bash("tovrik "), Lines{kNoFiles});
  EXPECT_EQ(Zsh("tovrik "), Lines{});
  EXPECT_EQ(Fish("tovrik "), Lines{});
  // With a readable configuration this same line offers the three files; here even that fallback
  // must stay away.
  EXPECT_EQ(Fish("tovrik --tovrikconf "), Lines{});
}

TEST_F(ShellCompletion, PowerShellScriptAsksTheRequestCommand) {
  // The script is checked as text and not run. Both variants call the same request command and
  // differ in the value given to $descriptions.
  for (bool descriptions : {true, false}) {
    const std::string script = ReadFile(Script("powershell", descriptions));
    EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'tovrik'"),
              std::string::npos);
    EXPECT_NE(script.find("& 'tovrik' '__complete' @words $current"), std::string::npos);
    EXPECT_NE(script.find(descriptions ? "$descriptions = 1" : "$descriptions = 0"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tovrik::e2e

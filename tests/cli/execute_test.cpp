#include "cli/execute.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/framework.h"
#include "tree.h"

namespace tovrik::cli {
namespace {

using testing::Tree;

struct DispatchCase {
  Args words;
  std::string error;   // empty: success
  Args calls;          // hook and run calls, in order
  std::string pageOf;  // the help page expected on the output, by its first text line
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << "[";
  for (const auto& w : c.words) *os << " '" << w << "'";
  *os << " ]";
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, FollowsTheSteps) {
  const DispatchCase& c = GetParam();
  Tree t;
  util::Status s = Execute(t.root, c.words);
  if (c.error.empty()) {
    EXPECT_TRUE(s.ok()) << s.error().message();
  } else {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.error);
  }
  EXPECT_EQ(t.calls, c.calls);
  const std::string out = t.out.Text();
  if (c.pageOf.empty()) {
    EXPECT_EQ(out, "");
  } else {
    EXPECT_TRUE(out.starts_with("\n" + c.pageOf + "\n")) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, DispatchTest,
    ::testing::Values(
        // No run function: the help page, no hook; a word that names no
        // child fails as an unknown command.
        DispatchCase{{}, "", {}, "Runs the test program."},
        DispatchCase{{"frob"}, "unknown command \"frob\" for \"prog\"", {}, ""},
        DispatchCase{{"-v", "frob", "extra"}, "unknown command \"frob\" for \"prog\"", {}, ""},
        DispatchCase{{"Build"}, "unknown command \"Build\" for \"prog\"", {}, ""},
        DispatchCase{{"frob", "--help"}, "", {}, "Runs the test program."},
        DispatchCase{{"--help", "build"}, "", {}, "Runs the test program."},
        DispatchCase{{"-h", "build"}, "", {}, "Runs the test program."},
        // An empty word names no child: lookup stops at the root.
        DispatchCase{{"", "build"}, "unknown command \"\" for \"prog\"", {}, ""},
        DispatchCase{
            {"completion", "frob"}, "unknown command \"frob\" for \"prog completion\"", {}, ""},
        DispatchCase{{"completion"},
                     "",
                     {},
                     "Generate the autocompletion script for prog for "
                     "the specified shell."},
        // A run: hook of the root first, then the command.
        DispatchCase{{"build"}, "", {"hook:build", "run:build"}, ""},
        DispatchCase{
            {"-v", "build", "deep", "a", "--", "-b"}, "", {"hook:deep", "run:deep a -b"}, ""},
        DispatchCase{{"serve", "x", "y"}, "", {"hook:serve", "run:serve x y"}, ""},
        // "--" is an option word to lookup and takes the word after it;
        // only option parsing ends the options there.
        DispatchCase{{"--", "build"}, "", {}, "Runs the test program."},
        DispatchCase{{"--", "x", "serve"}, "", {"hook:serve", "run:serve x"}, ""},
        DispatchCase{
            {"build", "--", "deep", "--"}, "unknown command \"deep\" for \"prog build\"", {}, ""},
        DispatchCase{
            {"build", "--", "frob"}, "unknown command \"frob\" for \"prog build\"", {}, ""},
        // The argument rule comes after a help request, before the hook.
        DispatchCase{{"build", "frob"}, "unknown command \"frob\" for \"prog build\"", {}, ""},
        DispatchCase{{"build", "frob", "--help"}, "", {}, "Builds things."},
        DispatchCase{{"build", "frob", "--bogus", "--help"}, "unknown flag: --bogus", {}, ""},
        DispatchCase{{"build", "deep", "--force"}, "unknown flag: --force", {}, ""},
        DispatchCase{{"build", "--help=false"}, "", {"hook:build", "run:build"}, ""},
        // The help command runs the hook first.
        DispatchCase{{"help"}, "", {"hook:help"}, "Runs the test program."},
        DispatchCase{{"help", "frob"}, "", {"hook:help"}, "Runs the test program."},
        DispatchCase{{"help", "build", "frob"}, "", {"hook:help"}, "Builds things."},
        DispatchCase{{"ghost"}, "", {"hook:ghost", "run:ghost"}, ""}));

TEST(DispatchTest, HookFailureStopsTheRun) {
  Tree t;
  t.hookFailure = "cannot load";
  util::Status s = Execute(t.root, {"build"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "cannot load");
  EXPECT_EQ(t.calls, Args{"hook:build"});

  Tree h;
  h.hookFailure = "cannot load";
  EXPECT_FALSE(Execute(h.root, {"help", "build"}).ok());
  EXPECT_EQ(h.out.Text(), "");
}

// Every way to a help page reports a page that cannot be written, as the
// shell scripts do.
TEST(DispatchTest, UnwritableHelpPageFails) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const Args& words : {Args{"--help"}, Args{"build", "-h"}, Args{"topic"},
                            Args{"help", "serve"}, Args{"completion", "zsh"}}) {
    Tree t;
    t.root.SetOutput(full);
    util::Status s = Execute(t.root, words);
    ASSERT_FALSE(s.ok()) << words.front();
    EXPECT_EQ(s.error().message(), "write standard output: no space left on device")
        << words.front();
  }
  ::close(full);
}

TEST(DispatchTest, UnsilencedTreePrintsTheErrorAndTheUsage) {
  Tree t;
  t.root.silenceErrors = false;
  t.root.silenceUsage = false;
  testing::Capture err;
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  dup2(err.fd(), 2);
  util::Status s = Execute(t.root, {"build", "frob"});
  dup2(saved, 2);
  close(saved);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(
      err.Text().starts_with("Error: unknown command \"frob\" for \"prog build\"\n"
                             "Usage:\n  prog build [target]\n"))
      << err.Text();
}

// With a version text on the root, a switch named "version" prints the
// root's name and the text, before any hook, on every command; help wins.
TEST(DispatchTest, VersionSwitchAnswersBeforeTheHook) {
  for (const Args& words :
       {Args{"--version"}, Args{"build", "--version"}, Args{"--version", "frob"}}) {
    Tree t;
    bool version = false;
    t.root.version = "2.5.0";
    t.root.PersistentOptions()
        .Switch(&version, "version", '\0', false, "print the version")
        .hidden = true;
    ASSERT_TRUE(Execute(t.root, words).ok()) << words.front();
    EXPECT_EQ(t.out.Text(), "prog 2.5.0\n");
    EXPECT_EQ(t.calls, Args{});
  }
  Tree t;
  bool version = false;
  t.root.version = "2.5.0";
  t.root.PersistentOptions().Switch(&version, "version", '\0', false, "print the version");
  ASSERT_TRUE(Execute(t.root, {"build", "--version", "-h"}).ok());
  EXPECT_TRUE(t.out.Text().starts_with("\nBuilds things.\n")) << t.out.Text();

  // Without a version text the switch is an option like any other.
  Tree plain;
  bool on = false;
  plain.root.PersistentOptions().Switch(&on, "version", '\0', false, "");
  ASSERT_TRUE(Execute(plain.root, {"build", "--version"}).ok());
  EXPECT_TRUE(on);
  EXPECT_EQ(plain.calls, (Args{"hook:build", "run:build"}));
}

TEST(DispatchTest, NearestHookRuns) {
  Tree t;
  t.build.persistentPreRun = [&t](Command& cmd, const Args&) -> util::Status {
    t.calls.push_back("build-hook:" + std::string(cmd.Name()));
    return util::Ok();
  };
  ASSERT_TRUE(Execute(t.root, {"build", "deep"}).ok());
  EXPECT_EQ(t.calls, (Args{"build-hook:deep", "run:deep"}));
}

TEST(DispatchTest, OptionsLeftOfAFailureStayStored) {
  Tree t;
  EXPECT_FALSE(Execute(t.root, {"-v", "--bogus", "--name=n"}).ok());
  EXPECT_TRUE(t.verbose);
  EXPECT_EQ(t.name, "");
}

TEST(DispatchTest, ShellScriptsRunTheHookAndNameTheProgram) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    Tree t;
    ASSERT_TRUE(Execute(t.root, {"completion", shell}).ok()) << shell;
    EXPECT_EQ(t.calls, Args{"hook:" + std::string(shell)});
    const std::string script = t.out.Text();
    EXPECT_TRUE(script.starts_with("#")) << shell;
    EXPECT_NE(script.find("prog __complete"), std::string::npos) << shell;
  }
  Tree t;
  EXPECT_EQ(Execute(t.root, {"completion", "bash", "extra"}).error().message(),
            "unknown command \"extra\" for \"prog completion bash\"");
}

TEST(DispatchTest, RequestCommandIsAttachedOnlyWhenNamedFirst) {
  Tree t;
  ASSERT_TRUE(Execute(t.root, {"-v", "__complete", "b"}).ok());
  EXPECT_EQ(t.calls, Args{"hook:prog"});
  EXPECT_EQ(t.out.Text(), "build\tBuild things\n:1\n");

  Tree u;
  const util::Status late = Execute(u.root, {"build", "__complete"});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "unknown command \"__complete\" for \"prog build\"");
  ASSERT_TRUE(Execute(u.root, {"help", "__complete"}).ok());
  EXPECT_TRUE(u.out.Text().starts_with("\nRuns the test program.\n")) << u.out.Text();
}

TEST(DispatchTest, RequestCommandTakesItsWordsAsTheyAre) {
  Tree t;
  // Option parsing is off: --help and --bogus are words to complete, the
  // hook runs with every option at its default.
  ASSERT_TRUE(Execute(t.root, {"__complete", "--verbose", "build", "--he"}).ok());
  EXPECT_FALSE(t.verbose);
  EXPECT_EQ(t.out.Text(), "--help\thelp for build\n:1\n");
}

}  // namespace
}  // namespace tovrik::cli

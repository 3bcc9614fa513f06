#include "cli/complete.h"

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "cli/framework.h"
#include "tree.h"

namespace tovrik::cli {
namespace {

using testing::Tree;

struct CompleteCase {
  Args words;  // after the program name; the last one is being completed
  std::vector<std::string> names;
  Directive directive;
};

void PrintTo(const CompleteCase& c, std::ostream* os) {
  *os << "[";
  for (const auto& w : c.words) *os << " '" << w << "'";
  *os << " ]";
}

class CompleteTest : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTest, Offers) {
  const CompleteCase& c = GetParam();
  Tree t;
  AttachFrameworkCommands(t.root);
  Completions got = Complete(t.root, c.words);
  std::vector<std::string> names;
  for (const auto& cand : got.candidates) names.push_back(cand.name);
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(got.directive, c.directive);
  // Completing never stores an option.
  EXPECT_FALSE(t.verbose);
  EXPECT_FALSE(t.force);
}

using V = std::vector<std::string>;
constexpr Directive kNoFiles = Directive::kNoFiles;
constexpr Directive kFiles = Directive::kFiles;

INSTANTIATE_TEST_SUITE_P(
    Words, CompleteTest,
    ::testing::Values(
        // Children, help included, hidden and topic children left out.
        CompleteCase{{""}, V{"build", "completion", "help", "serve"}, kNoFiles},
        CompleteCase{{}, V{"build", "completion", "help", "serve"}, kNoFiles},
        CompleteCase{{"s"}, V{"serve"}, kNoFiles}, CompleteCase{{"x"}, V{}, kNoFiles},
        CompleteCase{{"-v", "--name", "n", "b"}, V{"build"}, kNoFiles},
        CompleteCase{{"build", ""}, V{"deep"}, kNoFiles},
        CompleteCase{{"completion", ""}, V{"bash", "fish", "powershell", "zsh"}, kNoFiles},
        // With a positional word, the command's rule; without one, files.
        CompleteCase{{"build", "x", ""}, V{"all", "docs", "tests"}, kNoFiles},
        CompleteCase{{"build", "x", "d"}, V{"docs"}, kNoFiles},
        CompleteCase{{"serve", ""}, V{}, kFiles}, CompleteCase{{"build", "deep", ""}, V{}, kFiles},
        // The shell commands have no rule, so the shell may offer files.
        CompleteCase{{"completion", "bash", ""}, V{}, kFiles},
        CompleteCase{{"completion", "bash", "x", ""}, V{}, kFiles},
        // Option names, long and letter forms, hidden ones left out.
        CompleteCase{{"build", "--"},
                     V{"--force", "--help", "--jobs", "--label", "--level", "--name", "--verbose"},
                     kNoFiles},
        CompleteCase{{"build", "-"},
                     V{"--force", "-f", "--help", "-h", "--jobs", "-j", "--label", "--level",
                       "--name", "--verbose", "-v"},
                     kNoFiles},
        CompleteCase{{"--v"}, V{"--verbose"}, kNoFiles}, CompleteCase{{"--se"}, V{}, kNoFiles},
        // "--" ends the options, not the command words; after it a dash word
        // is positional.
        CompleteCase{{"build", "--", ""}, V{"deep"}, kNoFiles},
        CompleteCase{{"--", "s"}, V{"serve"}, kNoFiles},
        CompleteCase{{"build", "--", "-"}, V{}, kNoFiles},
        CompleteCase{{"build", "--", "x", ""}, V{"all", "docs", "tests"}, kNoFiles},
        CompleteCase{{"build", "--", "--", ""}, V{"all", "docs", "tests"}, kNoFiles},
        // An empty word names no command: it is the root's positional word.
        CompleteCase{{"", "b"}, V{}, kFiles},
        // Values: text options may take file names, others not.
        CompleteCase{{"--name", ""}, V{}, kFiles}, CompleteCase{{"--name="}, V{}, kFiles},
        CompleteCase{{"build", "-j", ""}, V{}, kNoFiles},
        CompleteCase{{"--verbose="}, V{}, kNoFiles},
        // A bad word or a help request: nothing.
        CompleteCase{{"build", "--bogus", ""}, V{}, kNoFiles},
        CompleteCase{{"build", "--help", ""}, V{}, kNoFiles}));

TEST(CompleteTest, CandidatesCarryTheirTexts) {
  Tree t;
  AttachFrameworkCommands(t.root);
  Completions got = Complete(t.root, {"b"});
  ASSERT_EQ(got.candidates.size(), 1u);
  EXPECT_EQ(got.candidates[0], (Candidate{"build", "Build things"}));
  got = Complete(t.root, {"build", "--la"});
  ASSERT_EQ(got.candidates.size(), 1u);
  EXPECT_EQ(got.candidates[0], (Candidate{"--label", "a label"}));  // first line only
  // Also for what a completion rule gives.
  t.build.completion = [](Command&, const Args&, const std::string&) {
    return Completions{.candidates = {{"all", "every target\nof the tree"}},
                       .directive = Directive::kNoFiles};
  };
  got = Complete(t.root, {"build", "x", ""});
  ASSERT_EQ(got.candidates.size(), 1u);
  EXPECT_EQ(got.candidates[0], (Candidate{"all", "every target"}));
}

TEST(CompleteTest, AnswerFormat) {
  EXPECT_EQ(FormatCompletions(
                {.candidates = {{"a", "first"}, {"b", ""}}, .directive = Directive::kNoFiles}),
            "a\tfirst\nb\n:1\n");
  EXPECT_EQ(FormatCompletions({}), ":0\n");
}

}  // namespace
}  // namespace tovrik::cli

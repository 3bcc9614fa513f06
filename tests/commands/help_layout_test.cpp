// The tool's layouts of help pages and usage texts, on the framework's test
// tree: exact pages.

#include "commands/help_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/execute.h"
#include "support/command_tree.h"

namespace tovrik::commands {
namespace {

using cli::Args;

// The framework's test tree with the tool's layouts installed on its root.
struct Tree : testutil::CommandTree {
  // Installing both on the root is enough: the pages of build, serve and the others below are
  // rendered with the root's templates.
  Tree() {
    root.SetUsageTemplate(UsageTemplate);
    root.SetHelpTemplate(HelpTemplate);
  }
};

// Printing help counts as success, so Execute has to return ok before the captured output is worth
// comparing.
std::string HelpOf(Tree& t, const Args& words) {
  EXPECT_TRUE(cli::Execute(t.root, words).ok());
  return t.out.Text();
}

TEST(HelpPageTest, RootListsChildrenOptionsAndTopics) {
  Tree t;
  // The hidden command ghost is missing, and topic is listed apart from the commands. The topic
  // column is sized by full paths: "prog completion" has 15 characters, plus one space gives 16,
  // so "prog topic" is followed by six spaces.
  EXPECT_EQ(HelpOf(t, {}),
            "\n"
            "Runs the test program.\n"
            "\n"
            "Usage:\n"
            "  prog COMMAND [OPTIONS]\n"
            "\n"
            "Available Commands:\n"
            "  build       Build things\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  help        Help about any command\n"
            "  serve       Serve things\n"
            "\n"
            "Options:\n"
            "  -h, --help          help for prog\n"
            "      --level int     a level\n"
            "      --name string   a name\n"
            "  -v, --verbose       verbose output\n"
            "\n"
            "Additional help topics:\n"
            "  prog topic      About topics\n"
            "\n"
            "Use \"prog COMMAND --help\" for more information about a COMMAND.\n"
            "\n");
  // Asking for the root's page runs nothing that the tree records, whereas the help command
  // further down does leave a hook entry.
  EXPECT_TRUE(t.calls.empty());
}

TEST(HelpPageTest, ChildShowsLocalAndGlobalOptions) {
  Tree t;
  // build gets two usage lines, its own use line and the form for its children. Options inherited
  // from the root move to "Global Options", and each section is aligned by its own longest entry.
  // The second line of the label's description is indented to the description column, with the
  // default after the last line.
  EXPECT_EQ(HelpOf(t, {"build", "--help"}),
            "\n"
            "Builds things.\n"
            "\n"
            "Usage:\n"
            "  prog build [target]\n"
            "  prog build COMMAND [OPTIONS]\n"
            "\n"
            "Available Commands:\n"
            "  deep        Go deeper\n"
            "\n"
            "Options:\n"
            "  -f, --force          force it\n"
            "  -h, --help           help for build\n"
            "  -j, --jobs int       parallel jobs\n"
            "      --label string   a label\n"
            "                       over two lines (default \"x\")\n"
            "\n"
            "Global Options:\n"
            "      --level int     a level\n"
            "      --name string   a name\n"
            "  -v, --verbose       verbose output\n"
            "\n"
            "Use \"prog build COMMAND --help\" for more information about a COMMAND.\n"
            "\n");
}

TEST(HelpPageTest, LeafGetsFlagsInItsUseLineAndShortTextAsDescription) {
  Tree t;
  // serve has no children, so both the command list and the closing hint about "COMMAND --help"
  // are left out.
  EXPECT_EQ(HelpOf(t, {"serve", "-h"}),
            "\n"
            "Serve things\n"
            "\n"
            "Usage:\n"
            "  prog serve [flags]\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for serve\n"
            "\n"
            "Global Options:\n"
            "      --level int     a level\n"
            "      --name string   a name\n"
            "  -v, --verbose       verbose output\n"
            "\n");
}

TEST(HelpPageTest, AliasesAndExample) {
  Tree t;
  t.serve.aliases = {"srv", "s"};
  t.serve.example = "prog serve --name n";
  // Called through the alias, yet the page shows the real name in the usage line and puts it first
  // in the alias list.
  const std::string page = HelpOf(t, {"srv", "--help"});
  // Compares just the middle of the page, which fixes the order of the sections: usage, aliases,
  // examples, options.
  EXPECT_NE(page.find("  prog serve [flags]\n"
                      "\n"
                      "Aliases:\n"
                      "  serve, srv, s\n"
                      "\n"
                      "Examples:\n"
                      "  prog serve --name n\n"
                      "\n"
                      "Options:\n"),
            std::string::npos)
      << page;
}

TEST(HelpPageTest, TopicHasNoUsage) {
  Tree t;
  // Naming the topic is enough to get its page, without "--help". The page is the description
  // alone, with no option sections either.
  EXPECT_EQ(HelpOf(t, {"topic"}), "\nAbout topics\n\n");
}

TEST(HelpPageTest, NameColumnFollowsTheLongestChildHiddenOnesIncluded) {
  Tree t;
  t.ghost.use = "ghost-of-a-name";  // 15 characters, hidden
  const std::string page = HelpOf(t, {});
  // The column is one wider than the longest name, 15 + 1 = 16, so build with 5 letters is
  // followed by 11 spaces. Short names do not shrink it below 12, as the page of build shows with
  // deep.
  EXPECT_NE(page.find("\n  build           Build things\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\n  help            Help about any command\n"), std::string::npos);
}

TEST(HelpPageTest, HelpCommandRendersTheNamedCommandAfterTheHook) {
  Tree t;
  const std::string page = HelpOf(t, {"help", "build", "deep"});
  // The one recorded call belongs to the help command itself; deep is rendered but not run.
  EXPECT_EQ(t.calls, Args{"hook:help"});
  EXPECT_TRUE(page.starts_with("\nGo deeper\n\nUsage:\n  prog build deep [flags]\n")) << page;
  // The page lists the help switch of deep although "--help" was not among the words, so the
  // switch has to be added before rendering.
  EXPECT_NE(page.find("  -h, --help   help for deep\n"), std::string::npos);
}

TEST(HelpPageTest, HelpOfHelp) {
  Tree t;
  // With "--help" the help command describes itself, as any other command would, instead of
  // looking for a command to describe.
  EXPECT_EQ(HelpOf(t, {"help", "--help"}),
            "\n"
            "Help provides help for any command in the application.\n"
            "Simply type prog help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  prog help [command] [flags]\n"
            "\n"
            "Options:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Options:\n"
            "      --level int     a level\n"
            "      --name string   a name\n"
            "  -v, --verbose       verbose output\n"
            "\n");
}

}  // namespace
}  // namespace tovrik::commands

#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "tree.h"

namespace tovrik::cli {
namespace {

using testing::Tree;

std::string HelpOf(Tree& t, const Args& words) {
  EXPECT_TRUE(Execute(t.root, words).ok());
  return t.out.text();
}

TEST(HelpPageTest, RootListsChildrenOptionsAndTopics) {
  Tree t;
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
  EXPECT_TRUE(t.calls.empty());
}

TEST(HelpPageTest, ChildShowsLocalAndGlobalOptions) {
  Tree t;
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
  const std::string page = HelpOf(t, {"srv", "--help"});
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
  EXPECT_EQ(HelpOf(t, {"topic"}), "\nAbout topics\n\n");
}

TEST(HelpPageTest, NameColumnFollowsTheLongestChildHiddenOnesIncluded) {
  Tree t;
  t.ghost.use = "ghost-of-a-name";  // 15 characters, hidden
  const std::string page = HelpOf(t, {});
  EXPECT_NE(page.find("\n  build           Build things\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\n  help            Help about any command\n"), std::string::npos);
}

TEST(HelpPageTest, HelpCommandRendersTheNamedCommandAfterTheHook) {
  Tree t;
  const std::string page = HelpOf(t, {"help", "build", "deep"});
  EXPECT_EQ(t.calls, Args{"hook:help"});
  EXPECT_TRUE(page.starts_with("\nGo deeper\n\nUsage:\n  prog build deep [flags]\n")) << page;
  EXPECT_NE(page.find("  -h, --help   help for deep\n"), std::string::npos);
}

TEST(HelpPageTest, HelpOfHelp) {
  Tree t;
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

TEST(HelpPageTest, EveryCommandUsesTheRootsTemplates) {
  Tree t;
  t.root.SetHelpTemplate([](Command& cmd) { return "help of " + cmd.CommandPath() + "\n"; });
  t.root.SetUsageTemplate([](Command& cmd) { return "usage of " + cmd.CommandPath() + "\n"; });
  t.build.SetHelpTemplate([](Command&) { return std::string("not the root's\n"); });
  EXPECT_EQ(HelpOf(t, {"build", "deep", "--help"}), "help of prog build deep\n");
  EXPECT_EQ(RenderUsage(t.build), "usage of prog build\n");
}

TEST(HelpPageTest, TreeWithoutTemplatesGetsTextAndUseLine) {
  Tree t;
  t.root.SetHelpTemplate(nullptr);
  t.root.SetUsageTemplate(nullptr);
  EXPECT_EQ(HelpOf(t, {"serve", "--help"}), "Serve things\n\nUsage:\n  prog serve [flags]\n");
}

TEST(UseLineTest, FlagsRule) {
  Tree t;
  t.serve.AddHelpSwitch();
  EXPECT_EQ(t.serve.UseLine(), "prog serve [flags]");
  t.serve.use = "serve [flags] NAME";
  EXPECT_EQ(t.serve.UseLine(), "prog serve [flags] NAME");
  t.serve.useLineAsWritten = true;
  t.serve.use = "serve NAME";
  EXPECT_EQ(t.serve.UseLine(), "prog serve NAME");
  // Only hidden options: nothing to show, so nothing appended.
  Command lone({.use = "lone"});
  bool hiddenSwitch = false;
  lone.Options().Switch(&hiddenSwitch, "quiet", 'q', false, "quiet").hidden = true;
  EXPECT_EQ(lone.UseLine(), "lone");
}

TEST(OptionTableTest, AlignsLeavesOutHiddenAndShowsDefaults) {
  bool on = true;
  bool off = false;
  std::string text;
  std::int64_t number = 0;
  OptionSet set;
  set.Switch(&on, "zeta", 'z', true, "on by default");
  set.Switch(&off, "alpha", '\0', false, "");
  set.Text(&text, "path", 'p', "/tmp/a b", "where");
  set.Integer(&number, "count", '\0', -3, "how many");
  set.Integer(&number, "a-very-long-hidden-name", '\0', 0, "hidden").hidden = true;
  std::vector<const Option*> options;
  for (const auto& o : set.all()) options.push_back(o.get());
  EXPECT_EQ(OptionTable(options),
            "      --alpha         \n"
            "      --count int     how many (default -3)\n"
            "  -p, --path string   where (default \"/tmp/a b\")\n"
            "  -z, --zeta          on by default (default true)");
}

}  // namespace
}  // namespace tovrik::cli

/*
 * Checks which templates a command's help and usage come from, what is printed when none is set,
 * when a use line gains "[flags]", and how the option table is laid out. Help pages are obtained
 * by executing words on the test tree and reading the captured output, while use lines, usage
 * texts and tables are asked for directly.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "tree.h"

namespace tovrik::cli {
namespace {

using testing::Tree;

std::string HelpOf(Tree& t, const Args& words) {
  EXPECT_TRUE(Execute(t.root, words).ok());
  return t.out.Text();
}

TEST(HelpPageTest, EveryCommandUsesTheRootsTemplates) {
  Tree t;
  t.root.SetHelpTemplate([](Command& cmd) { return "help of " + cmd.CommandPath() + "\n"; });
  t.root.SetUsageTemplate([](Command& cmd) { return "usage of " + cmd.CommandPath() + "\n"; });
  // build lies between the root and deep, so a search that stopped at the nearest ancestor with a
  // template would print this text instead.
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
  // The line already contains "[flags]", so it is not appended a second time.
  t.serve.use = "serve [flags] NAME";
  EXPECT_EQ(t.serve.UseLine(), "prog serve [flags] NAME");
  // The help switch is still there to show, but this setting keeps the use line free of the
  // suffix.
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
  // Rows come out by name although zeta was added first. The long hidden name does not widen the
  // column, and a false switch shows no default.
  EXPECT_EQ(OptionTable(options),
            "      --alpha         \n"
            "      --count int     how many (default -3)\n"
            "  -p, --path string   where (default \"/tmp/a b\")\n"
            "  -z, --zeta          on by default (default true)");
}

}  // namespace
}  // namespace tovrik::cli

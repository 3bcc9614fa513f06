/*
 * Checks the two steps of reading a command line. Find walks the words down the command tree and
 * returns the command reached plus the words left over; ParseOptions takes a command and its
 * words, stores option values in the variables of the tree and collects the positional words. Both
 * are driven by tables, and each case builds its own Tree, so stored values cannot leak from one
 * case to the next. Lookup has to guess which words are option values, since options of deeper
 * commands are not known yet, and its table pins those guesses.
 */
#include "cli/parse.h"

#include <gtest/gtest.h>

#include "tree.h"

namespace tovrik::cli {
namespace {

using testing::Tree;

// What the variables of the tree hold after parsing words for `build`.
struct State {
  bool verbose = false;
  std::string name{};
  std::int64_t level = 0;
  bool force = false;
  std::int64_t jobs = 0;
  // The one default here that is neither zero nor empty. Cases that do not set the label expect
  // "x" to survive parsing, and "--label=" shows that an empty value really replaces it.
  std::string label = "x";
  bool operator==(const State&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print both states
// when they differ.
void PrintTo(const State& s, std::ostream* os) {
  *os << "{verbose=" << s.verbose << " name=" << s.name << " level=" << s.level
      << " force=" << s.force << " jobs=" << s.jobs << " label=" << s.label << "}";
}

struct ParseCase {
  std::string title;
  Args words;
  // Compared with the whole message, so a change of wording in the parser shows up here.
  std::string error;  // empty: success
  // Expected after a failure too, unlike positional, which is compared on success alone.
  State state;
  Args positional;
};

// Keeps failure output and test listings down to the title instead of a dump of the struct's
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.title; }

class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTest, StoresOrFails) {
  const ParseCase& c = GetParam();
  Tree t;
  t.build.AddHelpSwitch();
  // The words begin after the command's name: build is already chosen, so "a" is a positional word
  // and not a child to look up.
  auto parsed = ParseOptions(t.build, c.words);
  if (c.error.empty()) {
    // Must be fatal, because the next line reads the parsed value, which exists on success alone.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed->positional, c.positional);
  } else {
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  // Runs on both paths, because a failure does not roll back. With "-fxv", force is stored before
  // x fails, and verbose, to the right of it, stays false.
  EXPECT_EQ((State{t.verbose, t.name, t.level, t.force, t.jobs, t.label}), c.state);
}

// A switch takes a value only after "=", so in "--force false" the second word is positional. Text
// and integer options take the next word whatever it looks like: "--name -v" stores "-v". In a
// letter group, the first letter that needs a value takes the rest of the word: "-fj3" sets force
// and gives jobs 3. Group errors quote the word from the failing letter on, so "-fxv" reports
// "-xv". Value errors name the option in full, "-f, --force", whichever form was typed. Integers
// follow their prefix: "010" is octal 8.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseOptionsTest,
    ::testing::Values(
        ParseCase{"nothing", {}, "", {}, {}},
        ParseCase{"long switch", {"--force"}, "", {.force = true}, {}},
        ParseCase{"letter switch", {"-f"}, "", {.force = true}, {}},
        ParseCase{"inherited switch", {"-v"}, "", {.verbose = true}, {}},
        ParseCase{"letter group", {"-vf"}, "", {.verbose = true, .force = true}, {}},
        ParseCase{"switch =false", {"--force=false", "-v=0"}, "", {}, {}},
        ParseCase{"switch =T", {"--force=T", "-v=t"}, "", {.verbose = true, .force = true}, {}},
        ParseCase{"switch does not take the next word",
                  {"--force", "false"},
                  "",
                  {.force = true},
                  {"false"}},
        ParseCase{"text next word", {"--name", "n1"}, "", {.name = "n1"}, {}},
        ParseCase{"text =value", {"--name=a=b"}, "", {.name = "a=b"}, {}},
        ParseCase{"text empty =value", {"--label="}, "", {.label = ""}, {}},
        ParseCase{"text takes an option word", {"--name", "-v"}, "", {.name = "-v"}, {}},
        ParseCase{"integer hex", {"--level", "0x1e"}, "", {.level = 30}, {}},
        ParseCase{"integer letter next word", {"-j", "-4"}, "", {.jobs = -4}, {}},
        ParseCase{"integer letter joined", {"-j8"}, "", {.jobs = 8}, {}},
        ParseCase{"integer letter =", {"-j=010"}, "", {.jobs = 8}, {}},
        ParseCase{"group ending in a value", {"-fj3"}, "", {.force = true, .jobs = 3}, {}},
        ParseCase{"last one wins", {"--level=1", "--level=2"}, "", {.level = 2}, {}},
        ParseCase{"options between words",
                  {"a", "-f", "b", "--level=3", "c"},
                  "",
                  {.level = 3, .force = true},
                  {"a", "b", "c"}},
        ParseCase{"double dash ends options",
                  {"-f", "--", "-v", "--bogus"},
                  "",
                  {.force = true},
                  {"-v", "--bogus"}},
        ParseCase{"a lone dash is a word", {"-"}, "", {}, {"-"}},
        ParseCase{"empty word is a word", {""}, "", {}, {""}},
        ParseCase{"unknown long", {"--bogus=1"}, "unknown flag: --bogus", {}, {}},
        ParseCase{"unknown letter", {"-x"}, "unknown shorthand flag: 'x' in -x", {}, {}},
        ParseCase{"unknown letter in a group",
                  {"-fxv"},
                  "unknown shorthand flag: 'x' in -xv",
                  {.force = true},
                  {}},
        // An empty value after "=" is invalid for a switch, as in --force=.
        ParseCase{"letter then =",
                  {"-f="},
                  "invalid argument \"\" for \"-f, --force\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"group then =",
                  {"-fv="},
                  "invalid argument \"\" for \"-v, --verbose\" flag: invalid syntax",
                  {.force = true},
                  {}},
        ParseCase{"long switch then =",
                  {"--force="},
                  "invalid argument \"\" for \"-f, --force\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"integer letter then =",
                  {"-j="},
                  "invalid argument \"\" for \"-j, --jobs\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"needs an argument", {"--name"}, "flag needs an argument: --name", {}, {}},
        ParseCase{"letter needs an argument",
                  {"-fj"},
                  "flag needs an argument: 'j' in -j",
                  {.force = true},
                  {}},
        ParseCase{"bad switch value",
                  {"--force=yes"},
                  "invalid argument \"yes\" for \"-f, --force\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"bad switch value by letter",
                  {"-v=2"},
                  "invalid argument \"2\" for \"-v, --verbose\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"bad integer",
                  {"--level", "DEBUG"},
                  "invalid argument \"DEBUG\" for \"--level\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"integer out of range",
                  {"-j", "9223372036854775808"},
                  "invalid argument \"9223372036854775808\" for \"-j, --jobs\" flag: value out "
                  "of range",
                  {},
                  {}},
        ParseCase{"value quoted with escapes",
                  {"--level=\t"},
                  "invalid argument \"\\t\" for \"--level\" flag: invalid syntax",
                  {},
                  {}},
        ParseCase{"three dashes", {"---x"}, "bad flag syntax: ---x", {}, {}},
        ParseCase{"dashes then =", {"--=x"}, "bad flag syntax: --=x", {}, {}},
        ParseCase{"first failure wins, left stored",
                  {"-v", "--bogus", "--level=4"},
                  "unknown flag: --bogus",
                  {.verbose = true},
                  {}},
        ParseCase{"first failure wins, right not stored",
                  {"--bogus", "-v"},
                  "unknown flag: --bogus",
                  {},
                  {}},
        ParseCase{"own option of another command", {"--all"}, "unknown flag: --all", {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) {
      // GoogleTest allows just letters, digits and underscores in these names and requires them to
      // be unique, so "switch =T" becomes "switch__T" and two titles must not differ in
      // punctuation alone. The cast is needed because isalnum is undefined for negative char
      // values.
      std::string name;
      for (char ch : param.param.title)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// Can share its name with the parameterized suite, whose cases are registered under the prefix
// "Words/". A dry run still parses the words but leaves the variables alone. The help switch is
// the exception, even inside a group: "-vh" records the help request and leaves verbose false.
TEST(ParseOptionsTest, DryRunStoresOnlyTheHelpSwitch) {
  Tree t;
  t.build.AddHelpSwitch();
  auto parsed = ParseOptions(t.build, {"-v", "--level=5", "x"}, /*store=*/false);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(t.verbose);
  EXPECT_EQ(t.level, 0);
  EXPECT_FALSE(t.build.HelpRequested());
  parsed = ParseOptions(t.build, {"-vh", "--level=5"}, /*store=*/false);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(t.verbose);
  EXPECT_TRUE(t.build.HelpRequested());
  t.build.AddHelpSwitch();  // clears it
  EXPECT_FALSE(t.build.HelpRequested());
}

struct FindCase {
  Args words;
  std::string path;  // command path of the found command
  // The words left over, in their original order. Names of commands entered are removed, while
  // option words passed on the way down stay: "-v build -f deep" leaves "-v -f".
  Args args;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, Descends) {
  const FindCase& c = GetParam();
  Tree t;
  // The words exclude the program's name, yet the expected path starts with it, because the root
  // is the starting point and the result when nothing matches.
  Found f = Find(t.root, c.words);
  EXPECT_EQ(f.cmd->CommandPath(), c.path);
  EXPECT_EQ(f.args, c.args);
}

// Lookup stops at the first command word that names no child, by exact spelling: "Build" and
// "buil" both stay at the root. A switch known at the current level, a long option with "=" and a
// group of several letters stand alone; other option words swallow the word after them. So "-- x
// build" skips x and reaches build, while in "build -- deep x" the word deep is swallowed and x
// ends the search. The hidden command ghost is found like the others.
INSTANTIATE_TEST_SUITE_P(
    Words, FindTest,
    ::testing::Values(FindCase{{}, "prog", {}}, FindCase{{"frob"}, "prog", {"frob"}},
                      FindCase{{"build"}, "prog build", {}},
                      FindCase{{"build", "deep", "x"}, "prog build deep", {"x"}},
                      FindCase{{"-v", "build", "-f", "deep"}, "prog build deep", {"-v", "-f"}},
                      // A value option, or a word unknown at this level, takes the next word.
                      FindCase{{"--name", "build"}, "prog", {"--name", "build"}},
                      FindCase{{"--name=n", "build"}, "prog build", {"--name=n"}},
                      FindCase{{"--bogus", "build"}, "prog", {"--bogus", "build"}},
                      FindCase{{"-x", "build"}, "prog", {"-x", "build"}},
                      FindCase{{"-vx", "build"}, "prog build", {"-vx"}},
                      // The help switch is not known during lookup.
                      FindCase{{"--help", "build"}, "prog", {"--help", "build"}},
                      FindCase{{"-h", "build"}, "prog", {"-h", "build"}},
                      FindCase{{"build", "--help"}, "prog build", {"--help"}},
                      // -f is a switch of build but unknown at the root.
                      FindCase{{"build", "-f", "deep"}, "prog build deep", {"-f"}},
                      FindCase{{"-f", "build"}, "prog", {"-f", "build"}},
                      // "--" is an option word to lookup and takes the next word;
                      // it ends only option parsing.
                      FindCase{{"--", "build"}, "prog", {"--", "build"}},
                      FindCase{{"--", "x", "build"}, "prog build", {"--", "x"}},
                      FindCase{{"build", "--", "deep", "x"}, "prog build", {"--", "deep", "x"}},
                      // One dash and one letter, the letter a whole character.
                      FindCase{{"-\xc3\xa9", "build"}, "prog", {"-\xc3\xa9", "build"}},
                      FindCase{{"build", "--", "frob"}, "prog build", {"--", "frob"}},
                      FindCase{{"-", "build"}, "prog build", {"-"}},
                      // An empty word is a command word that names no child.
                      FindCase{{"", "build"}, "prog", {"", "build"}},
                      FindCase{{"build", "", "deep"}, "prog build", {"", "deep"}},
                      FindCase{{"Build"}, "prog", {"Build"}}, FindCase{{"buil"}, "prog", {"buil"}},
                      FindCase{{"ghost"}, "prog ghost", {}},
                      FindCase{{"serve", "build"}, "prog serve", {"build"}}));

TEST(FindTest, MatchesAliases) {
  Tree t;
  t.serve.aliases = {"srv"};
  // Compares addresses: the alias has to lead to the tree's own serve object, not to a copy of it.
  EXPECT_EQ(Find(t.root, {"srv"}).cmd, &t.serve);
}

}  // namespace
}  // namespace tovrik::cli

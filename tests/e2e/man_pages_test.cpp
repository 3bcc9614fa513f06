// The manual pages the build generates: one per command, each with its own
// description, the options of the command's --help, the build's folders and
// the release's date; tovrik.conf(5) naming exactly the keys of the field
// tables; each page rendering without a warning.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/build_paths.h"
#include "config/configuration.h"
#include "installed.h"

namespace tovrik::e2e {
namespace {

const std::string kManDir = TOVRIK_MAN_DIR;

bool IsCommandPage(const std::string& name) { return name.ends_with(".8"); }

Lines CommandPages() {
  Lines pages;
  for (const std::string& name : ListDir(kManDir)) {
    if (IsCommandPage(name)) pages.push_back(name);
  }
  return pages;
}

std::string Page(const std::string& name) { return ReadFile(kManDir + "/" + name); }

// "tovrik-config-dhcp.8" -> {"config", "dhcp"}
std::vector<std::string> CommandWords(const std::string& page) {
  std::vector<std::string> words;
  const std::string name = page.substr(0, page.size() - 2);
  for (std::size_t pos = name.find('-'); pos != std::string::npos;) {
    const std::size_t end = name.find('-', pos + 1);
    words.push_back(name.substr(pos + 1, end == std::string::npos ? end : end - pos - 1));
    pos = end;
  }
  return words;
}

std::string HelpOf(std::vector<std::string> words) {
  words.push_back("--help");
  RunResult r = RunTovrik(words);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The lines of a help page's section (as "Options:") up to the empty line.
Lines HelpSection(const std::string& help, const std::string& title) {
  Lines section;
  bool in = false;
  for (const std::string& line : SplitLines(help)) {
    if (line == title) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in) {
      section.push_back(line);
    }
  }
  return section;
}

// An option's names without the word for its value: "--tovrikconf string"
// and "--tovrikconf FILE" are "--tovrikconf".
std::string Names(const std::string& left) {
  const std::size_t value = left.find(' ', left.rfind("--"));
  return left.substr(0, value);
}

// Option table lines as "-a, --all<TAB>Configure all services".
Lines HelpOptions(const std::string& help, const std::string& title) {
  Lines options;
  for (const std::string& line : HelpSection(help, title)) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t gap = line.find("   ", start);
    const std::size_t text = line.find_first_not_of(' ', gap);
    options.push_back(Names(line.substr(start, gap - start)) + "\t" + line.substr(text));
  }
  return options;
}

// roff text as it reads: font changes dropped, "\-" a plain "-".
std::string Plain(std::string text) {
  for (const char* font : {"\\fB", "\\fR", "\\fI"}) {
    for (std::size_t pos; (pos = text.find(font)) != std::string::npos;) text.erase(pos, 3);
  }
  for (std::size_t pos; (pos = text.find("\\-")) != std::string::npos;) text.erase(pos, 1);
  return text;
}

struct PageOptions {
  Lines own;     // the OPTIONS section before "Global options"
  Lines global;  // its "Global options" subsection
  Lines tags;    // every tag as it reads
};

// The tagged paragraphs of a page's OPTIONS section, as HelpOptions gives them.
PageOptions ManOptions(const std::string& page) {
  PageOptions options;
  Lines* group = nullptr;
  const Lines lines = SplitLines(page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == ".SH OPTIONS") {
      group = &options.own;
    } else if (lines[i] == ".SS \"Global options\"" && group != nullptr) {
      group = &options.global;
    } else if (lines[i].starts_with(".SH")) {
      group = nullptr;
    } else if (group != nullptr && lines[i] == ".TP" && i + 2 < lines.size()) {
      options.tags.push_back(Plain(lines[i + 1]));
      group->push_back(Names(Plain(lines[i + 1])) + "\t" + Plain(lines[i + 2]));
    }
  }
  return options;
}

// The section headings of a page, in order, without quotes.
Lines Sections(const std::string& page) {
  Lines sections;
  for (const std::string& line : SplitLines(page)) {
    if (!line.starts_with(".SH ")) continue;
    std::string title = line.substr(4);
    if (title.starts_with('"')) title = title.substr(1, title.size() - 2);
    sections.push_back(title);
  }
  return sections;
}

// The text of one section, up to the next.
std::string Section(const std::string& page, const std::string& title) {
  const std::size_t start = page.find(".SH " + title + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? end : end - start);
}

// The pages that the command tree calls for: the root and every command that
// a help page lists, but the help command.
std::set<std::string> PagesOfTheTree(const std::vector<std::string>& words) {
  std::string name = "tovrik";
  for (const std::string& w : words) name += "-" + w;
  std::set<std::string> pages{name + ".8"};
  for (const std::string& line : HelpSection(HelpOf(words), "Available Commands:")) {
    const std::string child = line.substr(2, line.find(' ', 2) - 2);
    if (child == "help") continue;
    std::vector<std::string> below = words;
    below.push_back(child);
    pages.merge(PagesOfTheTree(below));
  }
  return pages;
}

// "Sun, 20 Dec 2026 12:00:00 +0000" of the release's changelog entry as
// 2026-12-20.
std::string ReleaseDate() {
  const std::string changelog = ReadFile(TOVRIK_SOURCE_DIR "/packaging/changelog.in");
  // The trailer: " -- Name <address>  Sun, 20 Dec 2026 12:00:00 +0000".
  const std::size_t trailer = changelog.find("\n -- ");
  const std::size_t at = trailer == std::string::npos ? trailer : changelog.find("  ", trailer + 5);
  int day = 0;
  char month[4] = {};
  int year = 0;
  const bool found = at != std::string::npos &&
                     std::sscanf(changelog.c_str() + at, "  %*3[A-Za-z], %d %3[A-Za-z] %d ", &day,
                                 month, &year) == 3;
  EXPECT_TRUE(found) << changelog;
  if (!found) return "";
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int number = static_cast<int>(months.find(month)) / 3 + 1;
  char date[40];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, number, day);
  return date;
}

TEST(ManPages, OnePagePerCommandAndOneForTheFile) {
  const Lines pages = CommandPages();
  EXPECT_EQ(std::set<std::string>(pages.begin(), pages.end()), PagesOfTheTree({}));
  Lines others;
  for (const std::string& name : ListDir(kManDir)) {
    if (!IsCommandPage(name)) others.push_back(name);
  }
  EXPECT_EQ(others, Lines{"tovrik.conf.5"});
}

TEST(ManPages, OptionsAreThoseOfHelp) {
  for (const std::string& name : CommandPages()) {
    SCOPED_TRACE(name);
    const std::string help = HelpOf(CommandWords(name));
    PageOptions page = ManOptions(Page(name));
    if (name == "tovrik.8") {
      // The one hidden option on a page: --help pages leave it out.
      ASSERT_FALSE(page.own.empty());
      EXPECT_EQ(page.own.back(), "--version\tprint the version");
      page.own.pop_back();
    }
    EXPECT_EQ(page.own, HelpOptions(help, "Options:"));
    EXPECT_EQ(page.global, HelpOptions(help, "Global Options:"));
    EXPECT_FALSE(page.own.empty());
    // The value of --tovrikconf is a file.
    for (const std::string& tag : page.tags) {
      if (tag.starts_with("--tovrikconf")) {
        EXPECT_EQ(tag, "--tovrikconf FILE");
      }
    }
  }
}

TEST(ManPages, SectionsTitleAndDate) {
  const std::string date = ReleaseDate();
  for (const std::string& name : CommandPages()) {
    SCOPED_TRACE(name);
    const std::string page = Page(name);
    std::string upper;
    for (char c : name.substr(0, name.size() - 2)) {
      upper += c == '-'
                   ? std::string("\\-")
                   : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    EXPECT_TRUE(page.starts_with(".TH " + upper + " 8 " + date +
                                 " \"tovrik " TOVRIK_VERSION "\" \"System Manager's Manual\"\n"))
        << page.substr(0, page.find('\n'));
    Lines expected{"NAME",        "SYNOPSIS",    "DESCRIPTION", "OPTIONS",  "EXIT STATUS",
                   "DIAGNOSTICS", "ENVIRONMENT", "FILES",       "EXAMPLES", "SEE ALSO"};
    if (name == "tovrik.8") expected.insert(expected.begin() + 3, "COMMANDS");
    if (name == "tovrik-completion-powershell.8") std::erase(expected, "FILES");
    EXPECT_EQ(Sections(page), expected);
    const std::string seeAlso = Plain(Section(page, "\"SEE ALSO\""));
    EXPECT_NE(seeAlso.find("tovrik.conf (5)"), std::string::npos);
    if (!name.starts_with("tovrik-completion")) {
      EXPECT_NE(seeAlso.find("systemctl (1)"), std::string::npos);
      EXPECT_NE(seeAlso.find("openssl (1)"), std::string::npos);
    }
  }
}

// Each page says what its command does in its own words, not with the --help
// text, and names for apropos what the command is for.
TEST(ManPages, DescriptionsAndNamesOfTheirOwn) {
  for (const std::string& name :
       Lines{"tovrik.8", "tovrik-clean.8", "tovrik-config.8", "tovrik-config-dhcp.8"}) {
    SCOPED_TRACE(name);
    const std::string page = Page(name);
    const Lines help = SplitLines(HelpOf(CommandWords(name)));
    ASSERT_GT(help.size(), 1u);
    EXPECT_EQ(page.find(help[1]), std::string::npos) << "the --help text: " << help[1];
    const std::string nameLine = SplitLines(Section(page, "NAME"))[1];
    EXPECT_GT(nameLine.size(), 40u) << nameLine;
  }
  EXPECT_EQ(Page("tovrik-config-dhcp.8").find("rumlane"), std::string::npos);
  EXPECT_NE(Plain(Page("tovrik-config-dhcp.8")).find("no service is started or enabled"),
            std::string::npos);
  EXPECT_NE(Plain(Page("tovrik-clean.8")).find("removes nothing but the contents of the cache"),
            std::string::npos);
}

// The root's COMMANDS: a paragraph for each command of the tree.
TEST(ManPages, RootListsEveryCommand) {
  Lines tags;
  const Lines lines = SplitLines(Section(Page("tovrik.8"), "COMMANDS"));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".TP") tags.push_back(Plain(lines[i + 1]));
  }
  EXPECT_EQ(tags, (Lines{"clean", "completion", "config", "config dhcp", "help"}));
}

// FILES names the build's own folders.
TEST(ManPages, FilesAreTheBuilds) {
  const std::string keyStore = std::string(config::kDefaultSysconfdir) + "/tovrik/tls";
  const std::string cache = std::string(config::kDefaultCachedir) + "/tovrik";
  const auto files = [](const std::string& name) { return Plain(Section(Page(name), "FILES")); };
  EXPECT_NE(files("tovrik.8").find("\n/etc/tovrik/tovrik.conf\n"), std::string::npos);
  EXPECT_NE(files("tovrik-config.8").find(keyStore + "/tovrik.key"), std::string::npos);
  EXPECT_NE(files("tovrik-config.8").find("/etc/tovrik/tovrik.conf.old"), std::string::npos);
  EXPECT_NE(files("tovrik-clean.8").find(cache), std::string::npos);
  EXPECT_EQ(files("tovrik-clean.8").find(keyStore), std::string::npos);
}

// A package build says that the package installs the completion scripts,
// where the shells find them, and asks for no copies.
TEST(ManPages, CompletionPagesOfAPackageBuild) {
  const std::string bash = Plain(Page("tovrik-completion-bash.8"));
  if (std::string(TOVRIK_INSTALL_PREFIX) != "/usr") {
    EXPECT_NE(bash.find("/etc/bash_completion.d/tovrik"), std::string::npos) << "the --help text";
    GTEST_SKIP() << "not installed under /usr";
  }
  EXPECT_NE(bash.find("/usr/share/bash-completion/completions/tovrik"), std::string::npos);
  EXPECT_NE(bash.find("already installs"), std::string::npos);
  EXPECT_NE(
      Plain(Page("tovrik-completion-zsh.8")).find("/usr/share/zsh/vendor-completions/_tovrik"),
      std::string::npos);
  EXPECT_NE(Plain(Page("tovrik-completion-fish.8"))
                .find("/usr/share/fish/vendor_completions.d/tovrik.fish"),
            std::string::npos);
}

// The keys of each heading of tovrik.conf(5)'s KEYS section.
std::map<std::string, std::set<std::string>> PageKeys() {
  std::map<std::string, std::set<std::string>> keys;
  const Lines lines = SplitLines(Section(Page("tovrik.conf.5"), "KEYS"));
  std::string heading;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SS ")) heading = lines[i].substr(5, lines[i].size() - 6);
    if (lines[i] == ".TP") keys[heading].insert(Plain(lines[i + 1]));
  }
  return keys;
}

// The keys of the field tables, under the headings of the page.
void TableKeys(const config::RecordType& type, const std::string& heading,
               std::map<std::string, std::set<std::string>>& keys) {
  for (const config::Field& f : type.fields) {
    keys[heading].insert(std::string(f.key));
    if (f.kind == config::FieldKind::kSection) {
      TableKeys(*f.record, "Section " + std::string(f.key), keys);
    } else if (f.kind == config::FieldKind::kRecordList) {
      TableKeys(*f.record, "Entries of " + std::string(f.key), keys);
    }
  }
}

TEST(ConfPage, NamesExactlyTheKeysOfTheRecords) {
  std::map<std::string, std::set<std::string>> expected;
  TableKeys(config::kRecordType<config::TovrikYaml>, "Top level", expected);
  std::map<std::string, std::set<std::string>> plain;
  for (const auto& [heading, keys] : PageKeys()) {
    for (const std::string& k : keys) plain[Plain(heading)].insert(k);
  }
  EXPECT_EQ(plain, expected);
}

TEST(ConfPage, ShowsTheBuildsDefaultsAndUses) {
  const std::string keys = Section(Page("tovrik.conf.5"), "KEYS");
  EXPECT_NE(keys.find("Default: \\fB9873\\fR."), std::string::npos);
  EXPECT_NE(Plain(keys).find(std::string("Default: ") + config::kDefaultSysconfdir + "."),
            std::string::npos);
  EXPECT_NE(Plain(keys).find("Used by tovrik config --all."), std::string::npos);
  EXPECT_NE(Plain(keys).find("Used by tovrik clean."), std::string::npos);
  const Lines sections = Sections(Page("tovrik.conf.5"));
  EXPECT_EQ(sections, (Lines{"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "WRITING BACK", "FILES",
                             "EXAMPLES", "SEE ALSO"}));
  EXPECT_NE(Plain(Section(Page("tovrik.conf.5"), "\"WRITING BACK\"")).find("tovrik.conf.old"),
            std::string::npos);
}

TEST(ManPages, RenderWithoutWarnings) {
  for (const std::string& name : ListDir(kManDir)) {
    SCOPED_TRACE(name);
    const std::string page = kManDir + "/" + name;
    RunResult groff = RunProgram({"groff", "-man", "-ww", "-z", page});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    RunOptions opts;
    opts.env["MANWIDTH"] = "80";
    RunResult man = RunProgram({"man", "--warnings", "-l", page}, opts);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("\nNAME\n"), std::string::npos) << man.out;
    EXPECT_EQ(man.out.find("\\n"), std::string::npos) << "a line break written as text";
  }
}

}  // namespace
}  // namespace tovrik::e2e

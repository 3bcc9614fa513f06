// The manual pages the build generates: one per command, each listing the
// options of the command's --help, and each rendering without a warning.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "config/build_paths.h"
#include "installed.h"

namespace tovrik::e2e {
namespace {

const std::string kManDir = TOVRIK_MAN_DIR;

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

// "tovrik-config.8" -> ".TH TOVRIK\-CONFIG 8 "
std::string TitleLine(const std::string& page) {
  std::string title = ".TH ";
  for (char c : page.substr(0, page.size() - 2)) {
    if (c == '-') {
      title += "\\-";
    } else {
      title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return title + " 8 ";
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

// Option table lines as "-a, --all<TAB>Configure all services".
Lines HelpOptions(const std::string& help, const std::string& title) {
  Lines options;
  for (const std::string& line : HelpSection(help, title)) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t gap = line.find("   ", start);
    const std::size_t text = line.find_first_not_of(' ', gap);
    options.push_back(line.substr(start, gap - start) + "\t" + line.substr(text));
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
};

// The tagged paragraphs of a page's OPTIONS section, as HelpOptions gives them.
PageOptions ManOptions(const std::string& page) {
  PageOptions options;
  Lines* group = nullptr;
  const Lines lines = SplitLines(page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == ".SH OPTIONS") {
      group = &options.own;
    } else if (lines[i] == ".SS Global options" && group != nullptr) {
      group = &options.global;
    } else if (lines[i].starts_with(".SH")) {
      group = nullptr;
    } else if (group != nullptr && lines[i] == ".TP" && i + 2 < lines.size()) {
      group->push_back(Plain(lines[i + 1]) + "\t" + Plain(lines[i + 2]));
    }
  }
  return options;
}

// The section headings of a page, in order.
Lines Sections(const std::string& page) {
  Lines sections;
  for (const std::string& line : SplitLines(page)) {
    if (line.starts_with(".SH ")) sections.push_back(line.substr(4));
  }
  return sections;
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

TEST(ManPages, OnePagePerCommand) {
  const Lines files = ListDir(kManDir);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), PagesOfTheTree({}));
}

TEST(ManPages, OptionsAreThoseOfHelp) {
  for (const std::string& name : ListDir(kManDir)) {
    SCOPED_TRACE(name);
    const std::string help = HelpOf(CommandWords(name));
    const PageOptions page = ManOptions(ReadFile(kManDir + "/" + name));
    EXPECT_EQ(page.own, HelpOptions(help, "Options:"));
    EXPECT_EQ(page.global, HelpOptions(help, "Global Options:"));
    EXPECT_FALSE(page.own.empty());
  }
}

TEST(ManPages, SectionsInOrderWithTheBuildsFiles) {
  const std::string keyStore = std::string(config::kDefaultSysconfdir) + "/tovrik/tls/";
  for (const std::string& name : ListDir(kManDir)) {
    SCOPED_TRACE(name);
    const std::string page = ReadFile(kManDir + "/" + name);
    EXPECT_TRUE(page.starts_with(TitleLine(name))) << page.substr(0, page.find('\n'));
    EXPECT_EQ(Sections(page), (Lines{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES",
                                     "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"}));
    EXPECT_NE(page.find("\n.I /etc/tovrik/tovrik.conf\n"), std::string::npos);
    EXPECT_NE(page.find("\n.I " + keyStore + "tovrik.key\n"), std::string::npos);
    EXPECT_NE(page.find("\n.I " + keyStore + "tovrik.crt\n"), std::string::npos);
    EXPECT_NE(page.find("\n.B TOVRIK_CONF\n"), std::string::npos);
  }
}

// SEE ALSO names the parent and the children, each a page of its own.
TEST(ManPages, SeeAlsoLinksParentAndChildren) {
  const auto seeAlso = [](const std::string& name) {
    Lines links;
    bool in = false;
    for (const std::string& line : SplitLines(ReadFile(kManDir + "/" + name))) {
      if (line.starts_with(".SH")) in = line == ".SH SEE ALSO";
      if (in && line.starts_with(".BR ")) links.push_back(Plain(line.substr(4)));
    }
    return links;
  };
  EXPECT_EQ(seeAlso("tovrik.8"),
            (Lines{"tovrik-clean (8),", "tovrik-completion (8),", "tovrik-config (8)"}));
  EXPECT_EQ(seeAlso("tovrik-config.8"), (Lines{"tovrik (8),", "tovrik-config-dhcp (8)"}));
  EXPECT_EQ(seeAlso("tovrik-config-dhcp.8"), (Lines{"tovrik-config (8)"}));
  EXPECT_EQ(seeAlso("tovrik-completion-zsh.8"), (Lines{"tovrik-completion (8)"}));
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
    RunResult man = RunProgram({"man", "-l", page}, opts);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("\nNAME\n"), std::string::npos) << man.out;
  }
}

}  // namespace
}  // namespace tovrik::e2e

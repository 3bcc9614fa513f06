// Writes the tool's manual pages: man_pages DIR NAME=VALUE...
//
// One page of section 8 per command: the name, synopsis and options come from
// the command records that render --help, the other texts from the command's
// manual (commands/manual.h); and tovrik.conf(5) from the configuration's
// field tables (conf_page.cpp). The NAME=VALUE words are the build's facts
// that the texts name in braces: version, date, conf, start and the folders
// of the completion scripts. Run at build time; not installed.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/framework.h"
#include "cli/help.h"
#include "commands/manual.h"
#include "commands/root.h"
#include "conf_page.h"
#include "config/configuration.h"
#include "roff.h"
#include "util/paths.h"

namespace tovrik::tools {
namespace {

using cli::Command;
using cli::Option;
using commands::Manual;
using commands::ManualItem;

// "tovrik config dhcp" -> "tovrik-config-dhcp"
std::string PageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The commands that get a page: the available ones, without the help command.
std::vector<Command*> PagedChildren(const Command& cmd) {
  std::vector<Command*> children;
  for (Command* child : cmd.ListedChildren()) {
    if (!child->isHelpCommand) children.push_back(child);
  }
  return children;
}

const Manual& ManualOf(const Command& cmd) {
  const Manual* manual = commands::ManualOf(cmd.CommandPath());
  if (manual == nullptr) {
    std::fprintf(stderr, "man_pages: no manual for %s\n", cmd.CommandPath().c_str());
    std::exit(1);
  }
  return *manual;
}

std::string_view Find(std::span<const ManualItem> items, std::string_view tag) {
  for (const ManualItem& item : items) {
    if (item.tag == tag) return item.text;
  }
  return {};
}

// The word for an option's value: the one a manual of the command or an
// ancestor gives, else one by the option's kind.
std::string ValueName(const Command& cmd, const Option& o) {
  for (const Command* c = &cmd; c != nullptr; c = c->parent()) {
    const Manual* manual = commands::ManualOf(c->CommandPath());
    if (manual == nullptr) continue;
    if (std::string_view name = Find(manual->valueNames, o.name); !name.empty()) {
      return std::string(name);
    }
  }
  return o.kind() == cli::OptionKind::kInteger ? "N" : "TEXT";
}

// "\fB\-a\fR, \fB\-\-all\fR", "\fB\-\-tovrikconf\fR \fIFILE\fR"; or with "|"
// between the two forms.
std::string OptionTag(const Command& cmd, const Option& o, std::string_view apart = ", ") {
  std::string tag;
  if (o.letter != '\0') tag += "\\fB\\-" + std::string(1, o.letter) + "\\fR" + std::string(apart);
  tag += "\\fB" + Roff("--" + o.name) + "\\fR";
  if (o.TakesValue()) tag += " \\fI" + Roff(ValueName(cmd, o)) + "\\fR";
  return tag;
}

// The options shown, in order of name: the visible ones, and the hidden ones
// the manual gives a note.
std::vector<const Option*> Shown(std::vector<const Option*> options, const Manual* manual) {
  std::vector<const Option*> shown;
  for (const Option* o : cli::SortedByName(std::move(options))) {
    if (!o->hidden || (manual != nullptr && !Find(manual->optionNotes, o->name).empty())) {
      shown.push_back(o);
    }
  }
  return shown;
}

// One tagged paragraph per option: the tag, its help text and the manual's
// note below it.
std::string OptionList(const Command& cmd, const std::vector<const Option*>& options,
                       const Manual* manual, const Facts& facts) {
  std::string out;
  for (const Option* o : options) {
    out += ".TP\n" + OptionTag(cmd, *o) + "\n" + Roff(cli::OptionText(*o)) + "\n";
    const std::string_view note = manual ? Find(manual->optionNotes, o->name) : "";
    if (!note.empty()) out += ".br\n" + Inline(note, facts) + "\n";
  }
  return out;
}

// One style for every page: the program, the global options, the command's
// words, its own options; a line for its subcommands; a line for its help.
std::string Synopsis(const Command& cmd) {
  std::string words;
  for (const Command* c = &cmd; c->parent() != nullptr; c = c->parent()) {
    words = " \\fB" + Roff(std::string(c->Name())) + "\\fR" + words;
  }
  const std::string start = "\\fBtovrik\\fR [\\fIglobal options\\fR]" + words;
  std::string out = ".SH SYNOPSIS\n.nf\n";
  if (cmd.run) {
    std::string line = start;
    for (const Option* o : cli::SortedByName(cmd.LocalOptions())) {
      if (o->hidden || o->name == "help") continue;
      line += " [" + OptionTag(cmd, *o, "|") + "]";
    }
    out += line + "\n";
  }
  if (cmd.HasAvailableChild()) out += start + " \\fIcommand\\fR [\\fIoptions\\fR]\n";
  if (cmd.parent() == nullptr && !cmd.version.empty())
    out += "\\fBtovrik\\fR \\fB\\-\\-version\\fR\n";
  out += "\\fBtovrik\\fR" + words + " \\fB\\-\\-help\\fR\n";
  return out + ".fi\n";
}

// The root's COMMANDS: one paragraph per command of the tree that has a brief.
std::string CommandList(const Command& cmd, const Facts& facts) {
  std::string out;
  for (const Command* child : cli::SortedByName(cmd.children())) {
    const Manual* manual = commands::ManualOf(child->CommandPath());
    if (manual != nullptr && !manual->brief.empty()) {
      const std::string path = child->CommandPath();
      out += ".TP\n\\fB" + Roff(path.substr(path.find(' ') + 1)) + "\\fR\n" +
             Inline(manual->brief, facts) + "\n";
    }
    out += CommandList(*child, facts);
  }
  return out;
}

// Files are set in italics, commands in bold.
std::string Items(std::string_view title, std::span<const ManualItem> items, const Facts& facts,
                  std::string_view mark) {
  if (items.empty()) return "";
  std::string out = ".SH " + std::string(title) + "\n";
  for (const ManualItem& item : items) {
    out += Tagged(std::string(mark) + std::string(item.tag) + std::string(mark), item.text, facts);
  }
  return out;
}

std::string Page(Command& cmd, const Facts& facts) {
  const Manual& manual = ManualOf(cmd);
  const std::string name = PageName(cmd);
  const bool isRoot = cmd.parent() == nullptr;
  std::string page = ".TH " + Roff(Upper(name)) + " 8 " + facts.at("date") + " \"tovrik " +
                     facts.at("version") + "\" \"System Manager's Manual\"\n";
  page += ".SH NAME\n" + Roff(name) + " \\- " + Inline(manual.summary, facts) + "\n";
  page += Synopsis(cmd);
  page += ".SH DESCRIPTION\n";
  if (manual.packageDescription && facts.at("packaged") != "yes") {
    page += Paragraphs(cli::TrimTrailingSpace(cmd.longText), {}, ".PP\n", ".PP\n");
  } else {
    page += Paragraphs(manual.description, facts, ".PP\n", ".PP\n");
  }
  if (isRoot) page += ".SH COMMANDS\n" + CommandList(cmd, facts);
  const std::vector<const Option*> local = Shown(cmd.LocalOptions(), &manual);
  const std::vector<const Option*> inherited = Shown(cmd.InheritedOptions(), nullptr);
  page += ".SH OPTIONS\n" + OptionList(cmd, local, &manual, facts);
  if (!inherited.empty()) {
    page += ".SS \"Global options\"\n" + OptionList(cmd, inherited, nullptr, facts);
    page += ".PP\nSee\n.BR tovrik (8).\n";
  }
  page +=
      ".SH \"EXIT STATUS\"\n.TP\n.B 0\nSuccess, and for help pages.\n"
      ".TP\n.B 255\nAny failure.\n";
  page +=
      ".SH DIAGNOSTICS\n"
      "A failure ends the run with exit status 255 and one line on standard error:\n"
      ".B ERROR:\n"
      "and the message, which names what failed and why.\n"
      "Warnings begin with\n.B WARN\n"
      "and do not change the exit status.\n";
  if (!isRoot) page += "The messages that every command can give are in\n.BR tovrik (8).\n";
  for (const ManualItem& item : manual.diagnostics) page += Tagged(item.tag, item.text, facts);
  page +=
      ".SH ENVIRONMENT\n.TP\n.B TOVRIK_CONF\n"
      "The configuration file, when \\fB\\-\\-tovrikconf\\fR is not given; an empty value "
      "counts as unset.\n";
  page += Items("FILES", manual.files, facts, "*");
  page += Items("EXAMPLES", manual.examples, facts, "`");
  std::vector<std::string> related;
  if (cmd.parent() != nullptr) related.push_back(PageName(*cmd.parent()) + " (8)");
  for (const Command* child : PagedChildren(cmd)) related.push_back(PageName(*child) + " (8)");
  related.push_back("tovrik.conf (5)");
  if (!name.starts_with("tovrik-completion")) {
    related.push_back("systemctl (1)");
    related.push_back("openssl (1)");
  }
  page += ".SH \"SEE ALSO\"\n";
  for (std::size_t i = 0; i < related.size(); ++i) {
    page += ".BR " + Roff(related[i]) + (i + 1 < related.size() ? "," : "") + "\n";
  }
  return page;
}

bool WritePages(Command& cmd, const std::string& dir, const Facts& facts) {
  cmd.AddHelpSwitch();
  if (!WritePage(dir, PageName(cmd) + ".8", Page(cmd, facts))) return false;
  for (Command* child : PagedChildren(cmd)) {
    if (!WritePages(*child, dir, facts)) return false;
  }
  return true;
}

}  // namespace
}  // namespace tovrik::tools

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: man_pages DIR NAME=VALUE...\n");
    return 2;
  }
  tovrik::tools::Facts facts;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "man_pages: not NAME=VALUE: %s\n", argv[i]);
      return 2;
    }
    facts[word.substr(0, eq)] = word.substr(eq + 1);
  }
  for (const char* required : {"version", "date", "start", "bash", "zsh", "fish", "packaged"}) {
    if (!facts.contains(required)) {
      std::fprintf(stderr, "man_pages: %s= is missing\n", required);
      return 2;
    }
  }
  const tovrik::config::TovrikYaml* defaults = tovrik::config::New();
  const std::string sysconfdir = defaults->Paths ? defaults->Paths->Sysconfdir : "";
  facts["conf"] = tovrik::config::ConfigFile;
  facts["confdir"] = tovrik::util::DirName(tovrik::config::ConfigFile);
  facts["keystore"] = tovrik::util::JoinPath({sysconfdir, "tovrik", "tls"});
  facts["cache"] = defaults->Paths ? defaults->Paths->OciBlobCachedir() : "tovrik";

  tovrik::commands::GlobalOptions options;
  const std::unique_ptr<tovrik::cli::Command> root = tovrik::commands::RootCommand(options);
  tovrik::cli::AttachFrameworkCommands(*root);
  const std::string dir = argv[1];
  if (!tovrik::tools::WritePages(*root, dir, facts)) return 1;
  return tovrik::tools::WritePage(dir, "tovrik.conf.5", tovrik::tools::ConfPage(*defaults, facts))
             ? 0
             : 1;
}

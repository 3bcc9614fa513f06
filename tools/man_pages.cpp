// Writes the tool's manual pages, section 8, one per command: man_pages DIR
//
// Each page comes from the command records that render --help: the name and
// short text, the usage lines, the long text and the visible options with
// their help texts. Run at build time; not installed.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/framework.h"
#include "cli/help.h"
#include "commands/root.h"
#include "config/configuration.h"
#include "util/paths.h"

namespace {

using tovrik::cli::Command;
using tovrik::cli::Option;

// text as roff input: backslashes escaped, and a line that would start with a
// control character made plain.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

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

// The lines of the usage text's "Usage:" group.
std::vector<std::string> UsageLines(Command& cmd) {
  std::vector<std::string> usage;
  bool inUsage = false;
  for (const std::string& line : Lines(tovrik::cli::RenderUsage(cmd))) {
    if (line == "Usage:") {
      inUsage = true;
    } else if (inUsage && line.empty()) {
      break;
    } else if (inUsage) {
      usage.push_back(line.substr(line.find_first_not_of(' ')));
    }
  }
  return usage;
}

// The description: paragraphs apart at empty lines; a paragraph of indented
// lines is an example, shown as it stands.
std::string Description(const Command& cmd) {
  const std::string text(
      tovrik::cli::TrimTrailingSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText));
  std::string out = ".SH DESCRIPTION\n";
  std::vector<std::string> paragraph;
  auto flush = [&out, &paragraph] {
    if (paragraph.empty()) return;
    const bool example = paragraph.front().starts_with("  ");
    out += example ? ".PP\n.RS 4\n.nf\n" : ".PP\n";
    for (const std::string& line : paragraph) {
      out += Roff(example ? line.substr(2) : line) + "\n";
    }
    if (example) out += ".fi\n.RE\n";
    paragraph.clear();
  };
  for (const std::string& line : Lines(text)) {
    if (line.empty()) {
      flush();
    } else {
      paragraph.push_back(line);
    }
  }
  flush();
  return out;
}

// One tagged paragraph per visible option, in order of name: the option as
// the option table names it, then its help text.
std::string OptionList(std::vector<const Option*> options) {
  std::string out;
  for (const Option* o : tovrik::cli::SortedByName(std::move(options))) {
    if (o->hidden) continue;
    std::string left = tovrik::cli::LeftPart(*o);
    left = left.substr(left.find_first_not_of(' '));
    const std::size_t value = left.find(' ', left.rfind("--"));
    out += ".TP\n\\fB" + Roff(left.substr(0, value)) + "\\fR";
    if (value != std::string::npos) out += " \\fI" + Roff(left.substr(value + 1)) + "\\fR";
    out += "\n" + Roff(tovrik::cli::OptionText(*o)) + "\n";
  }
  return out;
}

std::string Page(Command& cmd, const std::string& version, const std::string& keyStore) {
  const std::string name = PageName(cmd);
  std::string page =
      ".TH " + Roff(Upper(name)) + " 8 \"\" \"tovrik " + version + "\" \"System Administration\"\n";
  page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(cmd.shortText) + "\n";
  page += ".SH SYNOPSIS\n.nf\n";
  const std::string path = cmd.CommandPath();
  for (const std::string& line : UsageLines(cmd)) {
    if (line.starts_with(path)) {
      page += "\\fB" + Roff(path) + "\\fR" + Roff(line.substr(path.size())) + "\n";
    } else {
      page += Roff(line) + "\n";
    }
  }
  page += ".fi\n";
  page += Description(cmd);
  const std::vector<const Option*> local = cmd.LocalOptions();
  const std::vector<const Option*> inherited = cmd.InheritedOptions();
  if (tovrik::cli::AnyVisible(local) || tovrik::cli::AnyVisible(inherited)) {
    page += ".SH OPTIONS\n" + OptionList(local);
    if (tovrik::cli::AnyVisible(inherited)) page += ".SS Global options\n" + OptionList(inherited);
  }
  page += ".SH FILES\n";
  page += ".TP\n.I " + Roff(tovrik::config::ConfigFile) +
          "\nThe configuration file, unless \\fB\\-\\-tovrikconf\\fR or \\fBTOVRIK_CONF\\fR "
          "names another one.\n";
  page += ".TP\n.I " + Roff(keyStore + "/tovrik.key") +
          "\nThe private key of the server's TLS key store (PEM, readable by its owner only).\n";
  page += ".TP\n.I " + Roff(keyStore + "/tovrik.crt") +
          "\nThe server's self-signed certificate (PEM).\n";
  page +=
      ".SH ENVIRONMENT\n.TP\n.B TOVRIK_CONF\n"
      "The configuration file, when \\fB\\-\\-tovrikconf\\fR is not given; an empty value "
      "counts as unset.\n";
  page +=
      ".SH EXIT STATUS\n.TP\n.B 0\nSuccess, and for help pages.\n"
      ".TP\n.B 255\nAny failure, reported as one line \\fBERROR:\\fR on standard error.\n";
  std::vector<std::string> related;
  if (cmd.parent() != nullptr) related.push_back(PageName(*cmd.parent()));
  for (const Command* child : PagedChildren(cmd)) related.push_back(PageName(*child));
  if (!related.empty()) {
    page += ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < related.size(); ++i) {
      page += ".BR " + Roff(related[i]) + " (8)" + (i + 1 < related.size() ? "," : "") + "\n";
    }
  }
  return page;
}

bool WritePages(Command& cmd, const std::string& dir, const std::string& version,
                const std::string& keyStore) {
  cmd.AddHelpSwitch();
  const std::string file = dir + "/" + PageName(cmd) + ".8";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << Page(cmd, version, keyStore);
  out.close();
  if (!out) {
    std::fprintf(stderr, "man_pages: cannot write %s\n", file.c_str());
    return false;
  }
  for (Command* child : PagedChildren(cmd)) {
    if (!WritePages(*child, dir, version, keyStore)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: man_pages DIR VERSION\n");
    return 2;
  }
  tovrik::commands::GlobalOptions options;
  const std::unique_ptr<Command> root = tovrik::commands::RootCommand(options);
  tovrik::cli::AttachFrameworkCommands(*root);
  const tovrik::config::TovrikYaml* defaults = tovrik::config::New();
  const std::string keyStore = tovrik::util::JoinPath(
      {defaults->Paths ? defaults->Paths->Sysconfdir : std::string(), "tovrik", "tls"});
  return WritePages(*root, argv[1], argv[2], keyStore) ? 0 : 1;
}

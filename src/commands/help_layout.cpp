/*
 * Builds a command's help page and its usage block as one string, appended section by section from
 * the command's record. HelpTemplate writes the description and gets the usage part from
 * cli::RenderUsage, while UsageTemplate composes the usage part itself. In the latter, the
 * sections after the first open with their own empty line, so one with nothing to show leaves no
 * gap.
 */
#include "commands/help_layout.h"

#include <algorithm>

#include "cli/help.h"

namespace tovrik::commands {
namespace {

constexpr std::size_t kMinNamePadding = 11;

// The width is taken over all children, not just the listed ones, and has a floor: names of 5 and
// 8 characters give 11, names of 5 and 14 give 14.
std::size_t NamePadding(const cli::Command& cmd) {
  std::size_t width = kMinNamePadding;
  for (const cli::Command* c : cmd.children()) width = std::max(width, c->Name().size());
  return width;
}

std::size_t PathPadding(const cli::Command& cmd) {
  std::size_t width = kMinNamePadding;
  for (const cli::Command* c : cmd.children()) width = std::max(width, c->CommandPath().size());
  return width;
}

}  // namespace

std::string HelpTemplate(cli::Command& cmd) {
  std::string page = "\n";
  // Trimming keeps a text that ends in line breaks from adding empty lines beyond the one written
  // below.
  const std::string_view text =
      cli::TrimTrailingSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText);
  if (!text.empty()) {
    page += text;
    page += "\n";
  }
  page += "\n";
  if (cmd.run || !cmd.children().empty()) page += cli::RenderUsage(cmd);
  return page;
}

std::string UsageTemplate(cli::Command& cmd) {
  const bool children = cmd.HasAvailableChild();
  std::string out = "Usage:";
  if (cmd.run) out += "\n  " + cmd.UseLine();
  if (children) out += "\n  " + cmd.CommandPath() + " COMMAND [OPTIONS]";
  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  ";
    out += cmd.Name();
    for (const std::string& a : cmd.aliases) out += ", " + a;
  }
  if (!cmd.example.empty()) out += "\n\nExamples:\n  " + cmd.example;
  if (children) {
    out += "\n\nAvailable Commands:";
    const std::size_t width = NamePadding(cmd);
    for (const cli::Command* c : cmd.ListedChildren()) {
      out += "\n  " + cli::Pad(c->Name(), width) + " " + c->shortText;
    }
  }
  const std::vector<const cli::Option*> local = cmd.LocalOptions();
  if (cli::AnyVisible(local)) out += "\n\nOptions:\n" + cli::OptionTable(local);
  const std::vector<const cli::Option*> inherited = cmd.InheritedOptions();
  if (cli::AnyVisible(inherited)) out += "\n\nGlobal Options:\n" + cli::OptionTable(inherited);
  std::vector<cli::Command*> topics = cli::SortedByName(cmd.children());
  // Help topics get a section of their own that shows the whole command path instead of the name,
  // hence PathPadding.
  std::erase_if(topics, [](const cli::Command* c) { return !c->IsHelpTopic(); });
  if (!topics.empty()) {
    out += "\n\nAdditional help topics:";
    const std::size_t width = PathPadding(cmd);
    for (const cli::Command* c : topics) {
      out += "\n  " + cli::Pad(c->CommandPath(), width) + " " + c->shortText;
    }
  }
  if (children) {
    out += "\n\nUse \"" + cmd.CommandPath() +
           " COMMAND --help\" for more information about a COMMAND.";
  }
  out += "\n\n";
  return out;
}

}  // namespace tovrik::commands

#include "cli/help.h"

#include <algorithm>

#include "cli/quote.h"

namespace tovrik::cli {
namespace {

constexpr std::size_t kMinNamePadding = 11;

std::string Pad(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return text + std::string(width - text.size(), ' ');
}

std::vector<Command*> SortedByName(const std::vector<Command*>& children) {
  std::vector<Command*> sorted = children;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

std::size_t NamePadding(const Command& cmd) {
  std::size_t width = kMinNamePadding;
  for (const Command* c : cmd.children()) width = std::max(width, c->Name().size());
  return width;
}

std::size_t PathPadding(const Command& cmd) {
  std::size_t width = kMinNamePadding;
  for (const Command* c : cmd.children()) width = std::max(width, c->CommandPath().size());
  return width;
}

bool AnyVisible(const std::vector<const Option*>& options) {
  return std::any_of(options.begin(), options.end(), [](const Option* o) { return !o->hidden; });
}

// " (default ...)" for a default that is not empty, zero or off.
std::string DefaultSuffix(const Option& o) {
  struct Visitor {
    std::string operator()(bool v) const { return v ? " (default true)" : ""; }
    std::string operator()(const std::string& v) const {
      return v.empty() ? "" : " (default " + Quote(v) + ")";
    }
    std::string operator()(std::int64_t v) const {
      return v == 0 ? "" : " (default " + std::to_string(v) + ")";
    }
  };
  return std::visit(Visitor{}, o.defaultValue);
}

std::string LeftPart(const Option& o) {
  std::string left =
      o.letter != '\0' ? std::string("  -") + o.letter + ", --" + o.name : "      --" + o.name;
  switch (o.kind()) {
    case OptionKind::kText:
      left += " string";
      break;
    case OptionKind::kInteger:
      left += " int";
      break;
    case OptionKind::kSwitch:
      break;
  }
  return left;
}

}  // namespace

std::string_view TrimTrailingSpace(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\n\r\v\f");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string OptionTable(std::vector<const Option*> options) {
  std::erase_if(options, [](const Option* o) { return o->hidden; });
  std::stable_sort(options.begin(), options.end(),
                   [](const Option* a, const Option* b) { return a->name < b->name; });
  std::size_t width = 0;
  for (const Option* o : options) width = std::max(width, LeftPart(*o).size());
  const std::string indent(width + 3, ' ');
  std::string table;
  for (const Option* o : options) {
    const std::string left = LeftPart(*o);
    std::string text = o->help + DefaultSuffix(*o);
    for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos;) {
      text.insert(pos + 1, indent);
      pos += 1 + indent.size();
    }
    table += left + std::string(width - left.size() + 3, ' ') + text + "\n";
  }
  return std::string(TrimTrailingSpace(table));
}

std::string HelpTemplate(Command& cmd) {
  std::string page = "\n";
  const std::string_view text =
      TrimTrailingSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText);
  if (!text.empty()) {
    page += text;
    page += "\n";
  }
  page += "\n";
  if (cmd.run || !cmd.children().empty()) page += RenderUsage(cmd);
  return page;
}

std::string UsageTemplate(Command& cmd) {
  const bool children = cmd.HasAvailableChild();
  std::string out = "Usage:";
  if (cmd.run) out += "\n  " + cmd.UseLine();
  if (children) out += "\n  " + cmd.CommandPath() + " COMMAND [OPTIONS]";
  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  " + cmd.Name();
    for (const std::string& a : cmd.aliases) out += ", " + a;
  }
  if (!cmd.example.empty()) out += "\n\nExamples:\n  " + cmd.example;
  if (children) {
    out += "\n\nAvailable Commands:";
    const std::size_t width = NamePadding(cmd);
    for (const Command* c : SortedByName(cmd.children())) {
      if (!c->IsAvailable() && c->Name() != "help") continue;
      out += "\n  " + Pad(c->Name(), width) + " " + c->shortText;
    }
  }
  const std::vector<const Option*> local = cmd.LocalOptions();
  if (AnyVisible(local)) out += "\n\nOptions:\n" + OptionTable(local);
  const std::vector<const Option*> inherited = cmd.InheritedOptions();
  if (AnyVisible(inherited)) out += "\n\nGlobal Options:\n" + OptionTable(inherited);
  const auto& kids = cmd.children();
  if (std::any_of(kids.begin(), kids.end(), [](const Command* c) { return c->IsHelpTopic(); })) {
    out += "\n\nAdditional help topics:";
    const std::size_t width = PathPadding(cmd);
    for (const Command* c : SortedByName(kids)) {
      if (c->IsHelpTopic()) out += "\n  " + Pad(c->CommandPath(), width) + " " + c->shortText;
    }
  }
  if (children) {
    out += "\n\nUse \"" + cmd.CommandPath() +
           " COMMAND --help\" for more information about a COMMAND.";
  }
  out += "\n\n";
  return out;
}

std::string RenderHelp(Command& cmd) { return cmd.HelpTemplateInUse()(cmd); }
std::string RenderUsage(Command& cmd) { return cmd.UsageTemplateInUse()(cmd); }

}  // namespace tovrik::cli

/*
 * Renders help pages, usage texts and option tables, and writes text to the output of a command's
 * tree. ShowHelp joins the two halves: RenderHelp makes the page, WriteOut sends it. Templates are
 * looked up on the root, so one layout serves the whole tree. OptionTable builds its lines from
 * LeftPart and OptionText.
 */
#include "cli/help.h"

#include <algorithm>
#include <cerrno>

#include "util/quote.h"
#include "util/write_all.h"

namespace tovrik::cli {
namespace {

// " (default ...)" for a default that is not empty, zero or off.
std::string DefaultSuffix(const Option& o) {
  struct Visitor {
    std::string operator()(bool v) const { return v ? " (default true)" : ""; }
    std::string operator()(const std::string& v) const {
      return v.empty() ? "" : " (default " + util::Quote(v) + ")";
    }
    std::string operator()(std::int64_t v) const {
      return v == 0 ? "" : " (default " + std::to_string(v) + ")";
    }
  };
  return std::visit(Visitor{}, o.defaultValue);
}

}  // namespace

std::string OptionText(const Option& o) { return o.help + DefaultSuffix(o); }

std::string LeftPart(const Option& o) {
  // Both forms put eight characters before the name, so long names line up with or without a
  // letter.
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

std::string_view TrimTrailingSpace(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\n\r\v\f");
  // The result points into text and is valid no longer than its buffer.
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string OptionTable(std::vector<const Option*> options) {
  std::erase_if(options, [](const Option* o) { return o->hidden; });
  options = SortedByName(std::move(options));
  std::size_t width = 0;
  for (const Option* o : options) width = std::max(width, LeftPart(*o).size());
  const std::string indent(width + 3, ' ');
  std::string table;
  for (const Option* o : options) {
    const std::string left = LeftPart(*o);
    std::string text = OptionText(*o);
    // A help text of several lines gets the indent after each line break. Moving pos past the
    // break and the indent keeps find from meeting the same break again.
    for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos;) {
      text.insert(pos + 1, indent);
      pos += 1 + indent.size();
    }
    // With a width of 14, "  -a, --all" has 11 characters and gets 6 blanks, so its text starts
    // after 17, the size of indent.
    table += left + std::string(width - left.size() + 3, ' ') + text + "\n";
  }
  return std::string(TrimTrailingSpace(table));
}

util::Status WriteOut(Command& cmd, std::string_view text) {
  if (!util::WriteAll(cmd.Output(), text)) {
    // Reason needs the errno of the failed write, so nothing that may change it belongs in
    // between.
    return util::Error("write standard output: " + util::Error::Reason(errno));
  }
  return util::Ok();
}

util::Status ShowHelp(Command& cmd) { return WriteOut(cmd, RenderHelp(cmd)); }

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string RenderHelp(Command& cmd) {
  if (const Template& layout = cmd.Root().helpTemplate()) return layout(cmd);
  return std::string(TrimTrailingSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText)) +
         "\n\n" + RenderUsage(cmd);
}

std::string RenderUsage(Command& cmd) {
  if (const Template& layout = cmd.Root().usageTemplate()) return layout(cmd);
  return "Usage:\n  " + cmd.UseLine() + "\n";
}

}  // namespace tovrik::cli

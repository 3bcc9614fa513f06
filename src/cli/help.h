#pragma once

// Rendering of help pages and usage texts through the templates of the root,
// and the pieces that templates are made of.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tovrik::cli {

/// The help page of cmd through the root's help template. Without one: the
/// long (or short) text, an empty line and the usage text.
std::string RenderHelp(Command& cmd);
/// The usage text of cmd through the root's usage template. Without one:
/// "Usage:" and the use line.
std::string RenderUsage(Command& cmd);

/// Writes text to the output of cmd's tree; a failed write is an error
/// "write standard output: REASON".
util::Status WriteOut(Command& cmd, std::string_view text);
/// Writes the help page of cmd to the output of its tree, as WriteOut does.
util::Status ShowHelp(Command& cmd);

/// How an option begins its line of an option table: "  -a, --all" for an
/// option with a letter, "      --tovrikconf string" for one without.
std::string LeftPart(const Option& o);
/// The help text of an option, with " (default ...)" when its default is not
/// empty, zero or off.
std::string OptionText(const Option& o);

/// One line per visible option in order of name, the help texts aligned
/// three blanks after the longest left part; no trailing white space.
std::string OptionTable(std::vector<const Option*> options);

/// text filled up with blanks to width.
std::string Pad(std::string_view text, std::size_t width);

/// text without trailing blanks, tabs and line breaks.
std::string_view TrimTrailingSpace(std::string_view text);

}  // namespace tovrik::cli

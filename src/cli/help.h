#pragma once

// The help page and usage text layouts, and the option table they share.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tovrik::cli {

/// An empty line, the long (or short) text, an empty line, then the usage
/// text when the command has a run function or children.
std::string HelpTemplate(Command& cmd);

/// "Usage:" with the use lines, the available children, the local and the
/// inherited options and the hint line; ends with an empty line.
std::string UsageTemplate(Command& cmd);

/// One line per visible option in order of name, the help texts aligned
/// three blanks after the longest left part; no trailing white space.
std::string OptionTable(std::vector<const Option*> options);

/// The help page of cmd through the templates in use.
std::string RenderHelp(Command& cmd);
std::string RenderUsage(Command& cmd);

/// text without trailing blanks, tabs and line breaks.
std::string_view TrimTrailingSpace(std::string_view text);

}  // namespace tovrik::cli

#pragma once

// The tool's layouts of help pages and usage texts, installed on the root
// and so used for every command.

#include <string>

#include "cli/command.h"

namespace tovrik::commands {

/// An empty line, the long (or short) text, an empty line, then the usage
/// text when the command has a run function or children.
std::string HelpTemplate(cli::Command& cmd);

/// "Usage:" with the use lines, the available children, the local and the
/// inherited options and the hint line; ends with an empty line.
std::string UsageTemplate(cli::Command& cmd);

}  // namespace tovrik::commands

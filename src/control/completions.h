#pragma once

#include <string>

#include "cli/command.h"

namespace tovrik::control::completions {

/// For commands that take no positional words: no candidates, no file names.
cli::Completions None(cli::Command& cmd, const cli::Args& args, const std::string& toComplete);

}  // namespace tovrik::control::completions

#pragma once

#include <string>

#include "cli/command.h"

namespace tovrik::commands {

/// The completion rule of commands that take no positional words: no
/// candidates, and no file names either.
cli::Completions NoCandidates(cli::Command& cmd, const cli::Args& args,
                              const std::string& toComplete);

}  // namespace tovrik::commands

#pragma once

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::cli {

/// Runs the command line words (without the program name) over the tree of
/// root: attaches the framework's commands, finds the command, parses its
/// options, then renders its help or applies its argument rule and runs its
/// pre-run hook and run function. A help request is a success. On a failure
/// prints the error and the usage text unless the root silences them.
util::Status Execute(Command& root, const Args& words);

}  // namespace tovrik::cli

#pragma once

#include <memory>

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::control::clean {

/// A new record of the clean command.
std::unique_ptr<cli::Command> GetCommand();

/// Runs the two cleaning steps; the first failure ends it.
util::Status CobraRunE(cli::Command& cmd, const cli::Args& args);

}  // namespace tovrik::control::clean

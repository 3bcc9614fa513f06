#pragma once

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::control::configure::dhcp {

/// The config dhcp command.
extern cli::Command baseCmd;

/// Runs the DHCP step.
util::Status CobraRunE(cli::Command& cmd, const cli::Args& args);

}  // namespace tovrik::control::configure::dhcp

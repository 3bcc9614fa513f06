#pragma once

// The commands below the root, each made by a factory in a file of its own.

#include <memory>

#include "cli/command.h"

namespace tovrik::commands {

struct Manual;

/// "clean": runs the two cleaning steps.
std::unique_ptr<cli::Command> CleanCommand();

/// "config": writes autodetected settings back to their file; with --all also
/// runs the TLS and server steps. Has the child "dhcp".
std::unique_ptr<cli::Command> ConfigCommand();

/// "config dhcp": runs the DHCP step.
std::unique_ptr<cli::Command> ConfigDhcpCommand();

/// The manual page texts of each (commands/manual.h).
const Manual& CleanManual();
const Manual& ConfigManual();
const Manual& ConfigDhcpManual();

}  // namespace tovrik::commands

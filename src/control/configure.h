#pragma once

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::control::configure {

/// The config command.
extern cli::Command baseCmd;
/// --all: also run the TLS and server steps.
extern bool allFunctions;

/// Start-up: adds config dhcp below config and defines --all.
void Init();

/// Writes autodetected settings back to the file they came from (a failure
/// there is only a warning), then with --all runs the TLS and server steps.
util::Status CobraRunE(cli::Command& cmd, const cli::Args& args);

}  // namespace tovrik::control::configure

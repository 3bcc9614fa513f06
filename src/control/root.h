#pragma once

#include <string>

#include "cli/command.h"
#include "tklog/tklog.h"
#include "util/error.h"

namespace tovrik::control {

/// The root command, "tovrik control".
extern cli::Command rootCmd;

// The global options, written by the option parser.
extern bool verboseArg;
extern bool DebugFlag;
extern tklog::Level LogLevel;
extern std::string TovrikConfArg;
extern bool AllowEmptyConf;

/// Sets the log level from the options, then loads the configuration.
util::Status rootPersistentPreRunE(cli::Command& cmd, const cli::Args& args);

/// Start-up, once per process before the root runs: config gets dhcp and
/// --all, the root gets its global options, its layouts, clean and config.
cli::Command& BuildRootCommand();

}  // namespace tovrik::control

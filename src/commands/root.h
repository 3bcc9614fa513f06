#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "tklog/tklog.h"

namespace tovrik::commands {

/// The root's persistent options, written by the option parser and read by
/// the pre-run step and by main.
struct GlobalOptions {
  bool verbose = false;
  bool debug = false;
  tklog::Level logLevel = 0;
  std::string tovrikConf;
  bool emptyConf = false;
  bool version = false;
};

/// The command tree: the root "tovrik control" with the global options bound
/// to options, the tool's help layouts and the children clean and config.
std::unique_ptr<cli::Command> RootCommand(GlobalOptions& options);

struct Manual;
/// The manual page texts of the root (commands/manual.h).
const Manual& RootManual();

}  // namespace tovrik::commands

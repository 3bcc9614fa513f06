/*
 * Describes the clean command, which takes no arguments, and runs its two steps in order: the OCI
 * blob cache, then the overlays.
 */
#include "control/clean.h"

#include "clean/clean.h"
#include "control/completions.h"

namespace tovrik::control::clean {

std::unique_ptr<cli::Command> GetCommand() {
  return std::make_unique<cli::Command>(cli::Record{
      .use = "clean",
      .shortText = "Clean up",
      .longText = "This command cleans the OCI cache and removes leftovers from deleted nodes",
      .args = cli::ArgRule::kNone,
      .completion = completions::None,
      .run = CobraRunE,
      .useLineAsWritten = true,
  });
}

util::Status CobraRunE(cli::Command&, const cli::Args&) {
  // A failure here ends the command with that error, and the overlays are not cleaned in this run.
  if (util::Status s = ::tovrik::clean::CleanOciBlobCacheDir(); !s.ok()) return s;
  return ::tovrik::clean::CleanOverlays();
}

}  // namespace tovrik::control::clean

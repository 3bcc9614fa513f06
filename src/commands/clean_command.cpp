#include "commands/no_completion.h"
#include "commands/subcommands.h"
#include "config/configuration.h"
#include "services/cleaning.h"

namespace tovrik::commands {

std::unique_ptr<cli::Command> CleanCommand() {
  return std::make_unique<cli::Command>(cli::Record{
      .use = "clean",
      .shortText = "Clean up",
      .longText = "This command cleans the OCI cache and removes leftovers from deleted nodes",
      .args = cli::ArgRule::kNone,
      .completion = NoCandidates,
      .run = [](cli::Command&, const cli::Args&) -> util::Status {
        // What is removed as root is named by the file: not when another
        // user could have named it.
        if (std::string why = config::Get()->Untrusted(); !why.empty()) {
          return util::Error("refusing to clean: " + why);
        }
        if (util::Status s = services::CleanOciBlobCacheDir(); !s.ok()) return s;
        return services::CleanOverlays();
      },
      .useLineAsWritten = true,
  });
}

}  // namespace tovrik::commands

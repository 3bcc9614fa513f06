#include "commands/no_completion.h"
#include "commands/subcommands.h"
#include "services/service_steps.h"

namespace tovrik::commands {

std::unique_ptr<cli::Command> ConfigDhcpCommand() {
  return std::make_unique<cli::Command>(cli::Record{
      .use = "dhcp [OPTIONS]",
      .shortText = "Manage and initialize DHCP",
      .longText = "DHCP is a dependent service to Drumlane. This command will configure DHCP as "
                  "defined\nin the drumlane.conf file.",
      .args = cli::ArgRule::kNone,
      .completion = NoCandidates,
      .run = [](cli::Command&, const cli::Args&) { return services::DHCP(); },
      .useLineAsWritten = true,
  });
}

}  // namespace tovrik::commands

/*
 * Defines the config dhcp command, whose handler ignores its arguments and returns the status of
 * the DHCP step unchanged. It takes no positional words, so completion offers neither candidates
 * nor file names.
 */
#include "control/configure_dhcp.h"

#include "configure/dhcp.h"
#include "control/completions.h"

namespace tovrik::control::configure::dhcp {

cli::Command baseCmd(cli::Record{
    .use = "dhcp [OPTIONS]",
    .shortText = "Manage and initialize DHCP",
    .longText = "DHCP is a dependent service to Drumlane. This command will configure DHCP as "
                "defined\nin the drumlane.conf file.",
    .args = cli::ArgRule::kNone,
    .completion = completions::None,
    .run = CobraRunE,
    .useLineAsWritten = true,
});

util::Status CobraRunE(cli::Command&, const cli::Args&) { return ::tovrik::configure::DHCP(); }

}  // namespace tovrik::control::configure::dhcp

/*
 * Defines the `dhcp` child of `config` and its manual page. The command takes no arguments and
 * adds no options; its callback hands over to services::DHCP() and returns that status, so the
 * behaviour is decided there and not here. The manual is separate constant data with its own
 * accessor.
 */
#include "commands/manual.h"
#include "commands/no_completion.h"
#include "commands/subcommands.h"
#include "services/service_steps.h"

namespace tovrik::commands {

// The returned command is unattached; ConfigCommand() takes ownership of it and thereby gives it
// its place below `config`.
std::unique_ptr<cli::Command> ConfigDhcpCommand() {
  // The first word of `use` is what the user types. The lambda leaves its return type to deduction
  // because it has a single return, the result of services::DHCP().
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

namespace {

// The first item has no "WARN" prefix because its text describes a report line on standard output,
// while the second is a log warning.
constexpr ManualItem kDhcpDiagnostics[] = {
    {"Enabling and restarting the DHCP services",
     "`enabled` of the `dhcp` section is true: this host is configured as the DHCP controller. "
     "The line is a report only; no service is started or enabled."},
    {"WARN   : This system is not configured as a Tovrik DHCP controller.",
     "`enabled` of the `dhcp` section is false. The exit status is 0 all the same."},
};

constexpr ManualItem kDhcpFiles[] = {
    {"{conf}", "The configuration file, whose `dhcp` section is read; it is never written."},
};

constexpr ManualItem kDhcpExamples[] = {
    {"tovrik config dhcp", "Tells whether this host is configured as the DHCP controller."},
    {"tovrik --tovrikconf /srv/test/tovrik.conf config dhcp",
     "The same for the configuration in another file."},
};

// `optionNotes` is an empty list because the command registers no option of its own.
constexpr Manual kDhcpManual{
    .summary = "tell whether a Tovrik controller is configured as the DHCP controller",
    .brief = "Tells whether this host is configured as the DHCP controller; changes nothing.",
    .description =
        "`tovrik config dhcp` reads the configuration as every command does (see tovrik(8)) and "
        "reports the switch `enabled` of its `dhcp` section, which is true unless the file sets "
        "it to false. When it is true, the command prints the line *Enabling and restarting the "
        "DHCP services* on standard output, whatever the log level; when it is false, it warns "
        "that the host is not configured as a DHCP controller.\n"
        "\n"
        "That report is all it does. It writes no file, not even detected network settings "
        "(that is `tovrik config`), runs no program and starts, restarts or enables no service; "
        "the other keys of the `dhcp` section are not read. The exit status is 0 in both cases.",
    .optionNotes = {},
    .diagnostics = kDhcpDiagnostics,
    .files = kDhcpFiles,
    .examples = kDhcpExamples,
};

}  // namespace

// Gives other files access to the constant above, which lives as long as the program.
const Manual& ConfigDhcpManual() { return kDhcpManual; }

}  // namespace tovrik::commands

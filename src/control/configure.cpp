/*
 * Defines the config command and its handler. Init hangs the dhcp subcommand below it and binds
 * --all to allFunctions, which CobraRunE later reads to decide whether the extra steps run.
 */
#include "control/configure.h"

#include "config/root.h"
#include "configure/tls.h"
#include "configure/tovrikd.h"
#include "control/configure_dhcp.h"
#include "tklog/tklog.h"

namespace tovrik::control::configure {

bool allFunctions = false;

cli::Command baseCmd(cli::Record{
    .use = "config [options]",
    .shortText = "Manage tovrik configuration",
    .longText = "This application allows you to manage and initialize Tovrik configuration\n"
                "services based on the configuration in the tovrik.conf file.",
    .args = cli::ArgRule::kNone,
    .run = CobraRunE,
    .useLineAsWritten = true,
});

void Init() {
  baseCmd.AddCommand(dhcp::baseCmd);
  baseCmd.Options().Switch(&allFunctions, "all", 'a', false, "Configure all services");
}

util::Status CobraRunE(cli::Command&, const cli::Args&) {
  config::TovrikYaml* conf = config::Get();
  // Both must hold: settings with no file behind them are not written out.
  if (conf->Autodetected() && conf->InitializedFromFile()) {
    if (util::Status s = conf->PersistToFile(conf->GetTovrikConf()); !s.ok()) {
      tklog::Warn("error when persisting auto-detected settings: {}", s.error().message());
    }
  }
  if (allFunctions) {
    // Only a failure of the TLS step counts, not the value it gives; it ends the run before the
    // TOVRIKD step.
    if (auto made = ::tovrik::configure::TLS(false); !made.ok()) return made.error();
    if (util::Status s = ::tovrik::configure::TOVRIKD(); !s.ok()) return s;
  }
  return {};
}

}  // namespace tovrik::control::configure

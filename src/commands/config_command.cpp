#include "commands/subcommands.h"
#include "config/configuration.h"
#include "services/key_store.h"
#include "services/service_steps.h"
#include "tklog/tklog.h"
#include "util/quote.h"

namespace tovrik::commands {
namespace {

// The file written back holds no key that named no field; the warnings of
// the read named them, this says they are gone.
void WarnUnknownKeysDropped(const config::TovrikYaml& conf) {
  constexpr std::size_t kNamed = 5;  // more are counted, not named
  const std::vector<config::UnknownKey>& keys = conf.UnknownKeys();
  if (keys.empty()) return;
  if (keys.size() > kNamed) {
    tklog::Warn("{} unknown keys were not written back", keys.size());
    return;
  }
  std::string names;
  for (const config::UnknownKey& key : keys) {
    if (!names.empty()) names += ", ";
    names += util::Quote(key.path);
  }
  tklog::Warn("unknown keys were not written back: {}", names);
}

// The options of "config", written by the option parser.
struct ConfigOptions {
  bool all = false;
};

// Writes autodetected settings back to the file they came from (a failure
// there is only a warning), then with --all runs the TLS and server steps.
util::Status Run(const ConfigOptions& options) {
  config::TovrikYaml* conf = config::Get();
  if (conf->Autodetected() && conf->InitializedFromFile()) {
    if (util::Status s = conf->PersistToFile(conf->GetTovrikConf()); !s.ok()) {
      tklog::Warn("error when persisting auto-detected settings: {}", s.error().message());
    } else {
      WarnUnknownKeysDropped(*conf);
    }
  }
  if (!options.all) return util::Ok();
  if (util::Result<bool> made = services::TLS(false); !made.ok()) return made.error();
  return services::TOVRIKD();
}

}  // namespace

std::unique_ptr<cli::Command> ConfigCommand() {
  auto cmd = std::make_unique<cli::CommandWith<ConfigOptions>>(cli::Record{
      .use = "config [options]",
      .shortText = "Manage tovrik configuration",
      .longText = "This application allows you to manage and initialize Tovrik configuration\n"
                  "services based on the configuration in the tovrik.conf file.",
      .args = cli::ArgRule::kNone,
      .useLineAsWritten = true,
  });
  ConfigOptions& options = cmd->options;
  cmd->run = [&options](cli::Command&, const cli::Args&) { return Run(options); };
  cmd->AddCommand(ConfigDhcpCommand());
  cmd->Options().Switch(&options.all, "all", 'a', false, "Configure all services");
  return cmd;
}

}  // namespace tovrik::commands

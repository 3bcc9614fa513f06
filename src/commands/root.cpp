#include "commands/root.h"

#include <cstdlib>

#include "commands/help_layout.h"
#include "commands/subcommands.h"
#include "config/configuration.h"
#include "util/quote.h"

namespace tovrik::commands {
namespace {

// The path comes from --tovrikconf, else from a non-empty TOVRIK_CONF, else
// stays as it is; a record already read from a file is kept. Keys the file
// holds but no field names are ignored, each with a warning unless quiet.
util::Status LoadConfiguration(const GlobalOptions& options, bool quiet) {
  if (!options.tovrikConf.empty()) {
    config::ConfigFile = options.tovrikConf;
  } else if (const char* env = std::getenv("TOVRIK_CONF"); env != nullptr && *env != '\0') {
    config::ConfigFile = env;
  }
  config::TovrikYaml* conf = config::Get();
  if (options.emptyConf) return util::Ok();
  if (conf->InitializedFromFile()) return util::Ok();
  util::Status s = conf->Read(config::ConfigFile, true);
  if (!s.ok()) {
    tklog::Error("error reading configuration file: {}", s.error().message());
    return s;
  }
  if (quiet) return s;
  for (const config::UnknownKey& key : conf->UnknownKeys()) {
    tklog::Warn("line {}, column {}: unknown key {} is ignored", key.line, key.column,
                util::Quote(key.path));
  }
  return s;
}

// Runs before every command that has a run function: sets the log level
// from the options, then loads the configuration.
util::Status PrepareRun(const GlobalOptions& options, bool answeringCompletion) {
  if (options.debug) {
    tklog::SetLogLevel(tklog::DEBUG);
  } else if (options.verbose) {
    tklog::SetLogLevel(tklog::VERBOSE);
  } else {
    tklog::SetLogLevel(tklog::INFO);
  }
  if (options.logLevel != tklog::INFO) tklog::SetLogLevel(options.logLevel);
  return LoadConfiguration(options, answeringCompletion);
}

}  // namespace

std::unique_ptr<cli::Command> RootCommand(GlobalOptions& options) {
  auto root = std::make_unique<cli::Command>(cli::Record{
      .use = "tovrik control COMMAND [options] [FLAGS]",
      .shortText = "Tovrik Control",
      .longText = "Control interface to the TovRIK Cluster Provisioning System.",
      .args = cli::ArgRule::kNone,
      .persistentPreRun =
          [&options](cli::Command& cmd, const cli::Args&) {
            return PrepareRun(options, cmd.Root().framework.answeringCompletion);
          },
      .silenceErrors = true,
      .silenceUsage = true,
      .useLineAsWritten = true,
  });
  cli::OptionSet& global = root->PersistentOptions();
  global.Switch(&options.verbose, "verbose", 'v', false, "verbose output");
  global.Switch(&options.debug, "debug", 'd', false, "debug output");
  global.Integer(&options.logLevel, "loglevel", '\0', tklog::INFO, "Set log level to given string")
      .hidden = true;
  global.Text(&options.tovrikConf, "tovrikconf", '\0', "", "Set the tovrik configuration file");
  global.Switch(&options.emptyConf, "emptyconf", '\0', false, "Allow empty configuration").hidden =
      true;
  root->SetUsageTemplate(UsageTemplate);
  root->SetHelpTemplate(HelpTemplate);
  std::unique_ptr<cli::Command> children[] = {CleanCommand(), ConfigCommand()};
  for (std::unique_ptr<cli::Command>& child : children) root->AddCommand(std::move(child));
  return root;
}

}  // namespace tovrik::commands

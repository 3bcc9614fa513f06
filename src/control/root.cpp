/*
 * Assembles the root command and prepares logging and configuration before a command does its
 * work. BuildRootCommand binds the global options to the variables below; rootPersistentPreRunE
 * then reads them to choose the log level and calls LoadConfiguration. An error from loading is
 * logged and also returned to the caller.
 */
#include "control/root.h"

#include <cstdlib>

#include "config/root.h"
#include "control/clean.h"
#include "control/configure.h"
#include "control/layout.h"

namespace tovrik::control {

bool verboseArg = false;
bool DebugFlag = false;
tklog::Level LogLevel = 0;
std::string TovrikConfArg;
bool AllowEmptyConf = false;

cli::Command rootCmd(cli::Record{
    .use = "tovrik control COMMAND [options] [FLAGS]",
    .shortText = "Tovrik Control",
    .longText = "Control interface to the TovRIK Cluster Provisioning System.",
    .args = cli::ArgRule::kNone,
    .persistentPreRun = rootPersistentPreRunE,
    .silenceErrors = true,
    .silenceUsage = true,
    .useLineAsWritten = true,
});

namespace {

// The path comes from --tovrikconf, else from a non-empty TOVRIK_CONF, else
// stays as it is; a record already read from a file is kept.
util::Status LoadConfiguration() {
  if (!TovrikConfArg.empty()) {
    config::ConfigFile = TovrikConfArg;
  } else if (const char* env = std::getenv("TOVRIK_CONF"); env != nullptr && *env != '\0') {
    config::ConfigFile = env;
  }
  config::TovrikYaml* conf = config::Get();
  // With --emptyconf no file is read here, even when --tovrikconf names one; the path is still
  // stored.
  if (AllowEmptyConf) return {};
  if (conf->InitializedFromFile()) return {};
  util::Status s = conf->Read(config::ConfigFile, true);
  if (!s.ok()) tklog::Error("error reading configuration file: {}", s.error().message());
  return s;
}

}  // namespace

util::Status rootPersistentPreRunE(cli::Command&, const cli::Args&) {
  // With both switches given, --debug wins over --verbose.
  if (DebugFlag) {
    tklog::SetLogLevel(tklog::DEBUG);
  } else if (verboseArg) {
    tklog::SetLogLevel(tklog::VERBOSE);
  } else {
    tklog::SetLogLevel(tklog::INFO);
  }
  // A --loglevel other than INFO overrides both switches; INFO, its default, leaves their choice
  // standing.
  if (LogLevel != tklog::INFO) tklog::SetLogLevel(LogLevel);
  return LoadConfiguration();
}

cli::Command& BuildRootCommand() {
  static bool built = false;
  // A repeated call returns the same tree, since running the steps below again would register the
  // options and subcommands twice.
  if (built) return rootCmd;
  built = true;
  configure::Init();
  cli::OptionSet& global = rootCmd.PersistentOptions();
  global.Switch(&verboseArg, "verbose", 'v', false, "verbose output");
  global.Switch(&DebugFlag, "debug", 'd', false, "debug output");
  cli::Option& logLevel =
      global.Integer(&LogLevel, "loglevel", '\0', tklog::INFO, "Set log level to given string");
  global.Text(&TovrikConfArg, "tovrikconf", '\0', "", "Set the tovrik configuration file");
  cli::Option& emptyConf =
      global.Switch(&AllowEmptyConf, "emptyconf", '\0', false, "Allow empty configuration");
  logLevel.hidden = true;
  emptyConf.hidden = true;
  rootCmd.SetUsageTemplate(UsageTemplate);
  rootCmd.SetHelpTemplate(HelpTemplate);
  rootCmd.AddCommand(clean::GetCommand());
  rootCmd.AddCommand(configure::baseCmd);
  return rootCmd;
}

}  // namespace tovrik::control

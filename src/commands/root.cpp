/*
 * Builds the root of the command tree, prepares a run and holds the root's manual texts.
 * RootCommand binds the global options to one GlobalOptions object; once the parser has filled it,
 * the pre-run hook calls PrepareRun, which sets the log level first so that the messages of
 * LoadConfiguration already obey it. The configuration ends up in the process-wide record that
 * config::Get returns. The manual constants take no part in this path and are reached through
 * RootManual.
 */
#include "commands/root.h"

#include <cstdlib>

#include "commands/help_layout.h"
#include "commands/manual.h"
#include "commands/subcommands.h"
#include "config/configuration.h"
#include "util/quote.h"

namespace tovrik::commands {
namespace {

// The path comes from --tovrikconf, else from a non-empty TOVRIK_CONF, else
// stays as it is; a record already read from a file is kept. Keys the file
// holds but no field names are ignored, each with a warning unless quiet.
util::Status LoadConfiguration(const GlobalOptions& options, bool quiet) {
  // The chosen path goes into the process-wide ConfigFile, so it is set even when no file is read
  // afterwards. An empty --tovrikconf counts as not given and lets the environment decide.
  if (!options.tovrikConf.empty()) {
    config::ConfigFile = options.tovrikConf;
  } else if (const char* env = std::getenv("TOVRIK_CONF"); env != nullptr && *env != '\0') {
    config::ConfigFile = env;
  }
  // Get is called for its effect alone: on first use it builds the record with the defaults, and
  // the file is left unread.
  if (options.emptyConf) {
    config::Get();
    return util::Ok();
  }
  // GetForRead may return a record whose list and mapping defaults still wait for the file, so a
  // Read has to follow unless the record already came from one.
  config::TovrikYaml* conf = config::GetForRead();
  if (conf->InitializedFromFile()) return util::Ok();
  // The second argument asks for autodetection of the network settings that the file leaves out.
  util::Status s = conf->Read(config::ConfigFile, true);
  if (!s.ok()) {
    tklog::Error("error reading configuration file: {}", s.error().message());
    return s;
  }
  // While a completion is being answered, unknown keys pass without a warning; a read error has
  // been logged by this point either way.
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
  // With both switches given, --debug wins over --verbose.
  if (options.debug) {
    tklog::SetLogLevel(tklog::DEBUG);
  } else if (options.verbose) {
    tklog::SetLogLevel(tklog::VERBOSE);
  } else {
    tklog::SetLogLevel(tklog::INFO);
  }
  // This comes last so that an explicit level overrides both switches. A level equal to INFO
  // cannot be told from the default and changes nothing: together with --debug the level stays
  // DEBUG.
  if (options.logLevel != tklog::INFO) tklog::SetLogLevel(options.logLevel);
  return LoadConfiguration(options, answeringCompletion);
}

}  // namespace

// The options object must outlive the returned tree: the option set keeps pointers to its fields
// and the pre-run hook holds a reference to it. The caller owns the tree, and the root owns the
// children added to it.
std::unique_ptr<cli::Command> RootCommand(GlobalOptions& options) {
  auto root = std::make_unique<cli::Command>(cli::Record{
      .use = "tovrik control COMMAND [options] [FLAGS]",
      .shortText = "Tovrik Control",
      .longText = "Control interface to the TovRIK Cluster Provisioning System.",
      .version = TOVRIK_VERSION,
      .args = cli::ArgRule::kNone,
      .persistentPreRun =
          [&options](cli::Command& cmd, const cli::Args&) {
            // Here cmd is the command about to run, so the completion flag is fetched from its
            // root, and at the time of the call rather than when the tree is built.
            return PrepareRun(options, cmd.Root().framework.answeringCompletion);
          },
      .silenceErrors = true,
      .silenceUsage = true,
      .useLineAsWritten = true,
  });
  // Each call names the field to fill, the long name, the short letter ('\0' for none), the
  // default and the help text. The returned option is used to mark some of them hidden.
  cli::OptionSet& global = root->PersistentOptions();
  global.Switch(&options.verbose, "verbose", 'v', false, "verbose output");
  global.Switch(&options.debug, "debug", 'd', false, "debug output");
  global.Integer(&options.logLevel, "loglevel", '\0', tklog::INFO, "Set log level to given string")
      .hidden = true;
  global.Text(&options.tovrikConf, "tovrikconf", '\0', "", "Set the tovrik configuration file");
  global.Switch(&options.emptyConf, "emptyconf", '\0', false, "Allow empty configuration").hidden =
      true;
  // Answered by the framework before any hook: nothing is read.
  global.Switch(&options.version, "version", '\0', false, "print the version").hidden = true;
  root->SetUsageTemplate(UsageTemplate);
  root->SetHelpTemplate(HelpTemplate);
  // A named array is used because the elements of a std::initializer_list are const, and a
  // unique_ptr cannot be moved out of a const element. After the loop the array holds only null
  // pointers.
  std::unique_ptr<cli::Command> children[] = {CleanCommand(), ConfigCommand()};
  for (std::unique_ptr<cli::Command>& child : children) root->AddCommand(std::move(child));
  return root;
}

namespace {

// The tags have to equal the long names registered in RootCommand, without dashes. The option
// "version" is hidden there, and its note here is what brings it onto the manual page; "loglevel"
// and "emptyconf" are hidden too and have no note.
constexpr ManualItem kRootOptionNotes[] = {
    {"debug",
     "Also show the log lines of level DEBUG (on standard error), and after a failure print on "
     "standard output an empty line and *STACK TRACE:* with the message again."},
    {"tovrikconf",
     "Read *FILE* instead of {conf}. Given, it wins over *TOVRIK_CONF*; a pipe works too "
     "(`--tovrikconf <(cat file)`), but is never written back."},
    {"verbose", "Also show the log lines of level VERBOSE (on standard error)."},
    {"version", "Print *tovrik {version}* and exit with status 0, without reading any file."},
};

constexpr ManualItem kRootValueNames[] = {{"tovrikconf", "FILE"}};

// The first two tags quote the messages logged in LoadConfiguration, behind the level name padded
// to seven characters ("WARN" and three blanks). A change of wording there has to be repeated
// here.
constexpr ManualItem kRootDiagnostics[] = {
    {"ERROR  : error reading configuration file: ...",
     "The configuration file could not be read, is no valid YAML, gives a key twice, or holds a "
     "value that does not fit its key; the line and column are named. The command did not run. "
     "Mend the file (see tovrik.conf(5)), or name another with `--tovrikconf`."},
    {"WARN   : line *L*, column *C*: unknown key *K* is ignored",
     "The file holds a key that names no setting, often a misspelt one. The run goes on without "
     "it, and `tovrik config` leaves it out when it writes the file back."},
    {"unknown command *W* for *PATH*, unknown flag: --*NAME*",
     "A word of the command line names no command or option of that command; see its --help "
     "page. A word that names no command is no request for help."},
    {"An error that names the configuration file and why",
     "`config --all` and `clean` refuse to act on a configuration file that other users than "
     "root and the running user can change, or one reached through a folder or a symbolic link "
     "they could steer; every command warns about it when it reads the file. Make the file and "
     "its folders belong to root and take away the write permission of group and others "
     "(`chmod go-w`)."},
};

constexpr ManualItem kRootFiles[] = {
    {"{conf}",
     "The configuration file (tovrik.conf(5)), unless `--tovrikconf` or *TOVRIK_CONF* names "
     "another one."},
    {"{start}",
     "The starting configuration, with comments, that the package copies to {conf} on its "
     "first installation when no file is there."},
    {"{keystore}",
     "The server's TLS key store, tovrik.key and tovrik.crt, made by `tovrik config --all`."},
    {"{cache}", "The OCI blob cache, emptied by `tovrik clean`."},
};

constexpr ManualItem kRootExamples[] = {
    {"tovrik config", "Completes the configuration file with the detected network settings."},
    {"tovrik config --all",
     "Also makes the TLS key store, when `tls` is on, and restarts the server unit."},
    {"tovrik config dhcp", "Tells whether this host is the DHCP controller."},
    {"tovrik -d --tovrikconf /srv/test/tovrik.conf config",
     "Works on another file and shows what it reads and writes."},
    {"tovrik config --help", "Shows the help page of `config`; nothing is read."},
};

// The members are views and spans, so the arrays they refer to need static storage, which they
// have as constants at namespace scope. The brief is empty because the root has no parent page to
// appear on. In the description a lone "\n" line makes the empty line that parts two paragraphs,
// and its account of where the file comes from has to follow LoadConfiguration.
constexpr Manual kRootManual{
    .summary = "control tool of a TovRIK cluster provisioning controller",
    .brief = "",
    .description =
        "`tovrik` is the command-line control tool of the TovRIK cluster provisioning system. It "
        "runs as root on the cluster's controller node, one command per run, and works on one "
        "YAML configuration file, tovrik.conf(5). It keeps no state of its own between runs: "
        "what it knows is in that file, in the TLS key store and in the system's services.\n"
        "\n"
        "Before each command does its work, `tovrik` reads the configuration. The file is the "
        "one named by `--tovrikconf`, else by the environment variable *TOVRIK_CONF* when it is "
        "not empty, else {conf}. It is read over the built-in defaults, so a key that the file "
        "leaves out keeps its default; a key that names no setting is ignored with a warning. "
        "Where the file leaves out the controller's IPv4 `ipaddr`, `netmask` or `network`, they "
        "are detected: the address is the local address of the host's route to 192.0.2.1 (a UDP "
        "socket is connected, nothing is sent), the netmask comes from the network interface "
        "that is up and holds that address, and the network from both. Nothing found is no "
        "failure; the settings then stay empty. A file that cannot be read ends the run before "
        "the command does anything.\n"
        "\n"
        "Help pages are shown without reading anything: `tovrik` alone, `tovrik completion` "
        "alone, and any command with `--help`. `tovrik help` *COMMAND* shows the same page, but "
        "reads the configuration first, as other commands do.\n"
        "\n"
        "Log lines of level INFO go to standard output, all others to standard error, each after "
        "its level name padded to seven characters and a colon (*WARN   :*); at the default "
        "level INFO lines carry no such prefix. A failure is reported once, as a line *ERROR:* "
        "and the message on standard error.",
    .optionNotes = kRootOptionNotes,
    .valueNames = kRootValueNames,
    .diagnostics = kRootDiagnostics,
    .files = kRootFiles,
    .examples = kRootExamples,
};

}  // namespace

// The constant lives as long as the program, so ManualOf can hand out its address.
const Manual& RootManual() { return kRootManual; }

}  // namespace tovrik::commands

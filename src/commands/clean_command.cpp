/*
 * Builds the `clean` command and the manual page that goes with it. A run passes three points in
 * order: the verdict on the configuration file, the emptying of the OCI blob cache, and the
 * overlays step. The first failure ends the run and becomes the command's status. The manual is
 * constant data reached through one accessor and shares nothing with the command, so a change in
 * what the command does has to be carried into the text by hand.
 */
#include "commands/manual.h"
#include "commands/no_completion.h"
#include "commands/subcommands.h"
#include "config/configuration.h"
#include "services/cleaning.h"

namespace tovrik::commands {

// The caller owns the command. Building it does not touch the configuration: `run` asks
// config::Get() for it when called, so the command can be created before any file has been read.
std::unique_ptr<cli::Command> CleanCommand() {
  // Designated initializers must follow the order in which cli::Record declares its members, so a
  // new one goes at its place in that order. The lambda names util::Status as its return type
  // because the returns need not share one type, which deduction would demand.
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
          // An empty `why` lets the run go on; any other text is the reason for refusing and goes
          // into the message unchanged. Both removal steps come after this return, so a refusal
          // leaves both undone.
          return util::Error("refusing to clean: " + why);
        }
        // A cache step that fails returns its own status and CleanOverlays() is not reached;
        // otherwise the status of CleanOverlays() is that of the command.
        if (util::Status s = services::CleanOciBlobCacheDir(); !s.ok()) return s;
        return services::CleanOverlays();
      },
      .useLineAsWritten = true,
  });
}

namespace {

// Each item pairs a message with its cause and remedy. The first two quote the message, with *F*
// and dots for the parts that vary; the last two only describe it.
constexpr ManualItem kCleanDiagnostics[] = {
    {"could not clean oci blob cache: unsafe folder *F*: ...",
     "A folder on the way to the cache, or the cache itself, could be changed by another user "
     "than root and the one running `tovrik`. Nothing was removed. Make the folder belong to "
     "root and take away the write permission of group and others."},
    {"could not clean oci blob cache: unlinkat *F*: ...",
     "An entry of the cache could not be removed; what came before it is gone, the rest is "
     "still there. Remove or repair the entry and run `tovrik clean` again."},
    {"An error that names the cache and the configuration folder or the key store",
     "The cache folder is or holds the folder of the configuration file, or is, holds or lies "
     "inside the TLS key store, and `clean` refused to empty it. Set `cachedir` in the `paths` "
     "section to a folder of its own."},
    {"An error that names the configuration file and why",
     "Other users than its owner can write the configuration file, so the folders it names "
     "cannot be trusted: `clean` did nothing. Take away their write permission (`chmod go-w`)."},
};

// {cache} also occurs in the examples, the brief and the description below, so a new name for it
// has to reach all of them.
constexpr ManualItem kCleanFiles[] = {
    {"{cache}",
     "The OCI blob cache: everything inside is removed, the folder itself stays. It is "
     "`cachedir` of the `paths` section followed by *tovrik*."},
    {"{conf}", "The configuration file, read before the cache is emptied."},
};

constexpr ManualItem kCleanExamples[] = {
    {"tovrik clean", "Empties {cache} and prints nothing."},
    {"tovrik --tovrikconf /srv/test/tovrik.conf clean",
     "Empties the cache named by the `paths` section of that file (or by the built-in "
     "`cachedir`)."},
};

// Adjacent literals are joined with nothing between them, so each piece that continues a sentence
// ends in its own blank.
constexpr Manual kCleanManual{
    .summary = "empty the OCI blob cache of a Tovrik controller",
    .brief = "Empties the OCI blob cache {cache} and keeps the folder; removes nothing else.",
    .description =
        "`tovrik clean` reads the configuration as every command does, then empties the OCI "
        "blob cache: the folder *tovrik* below `cachedir` of the `paths` section, {cache} in "
        "this build. The cache holds only copies of blobs that can be fetched again. Every file, "
        "symbolic link and folder inside it is removed; the folder itself keeps its owner and "
        "mode. It prints nothing when it succeeds.\n"
        "\n"
        "Entries are reached from the descriptor of the folder that holds them: a symbolic link "
        "is removed as a link and never followed, and a mount point inside the cache (another "
        "file system, or a bind mount) is left alone together with the folders that hold it. "
        "Every folder from */* down to the cache, the cache included, must belong to root or to "
        "the running user and must not be writable by group or others (unless its sticky bit "
        "is set, as on */tmp*); otherwise nothing is removed.\n"
        "\n"
        "Nothing is done, and that is no failure, when the cache path is relative (an empty "
        "`cachedir`, or a build without real folders), when it is missing or no folder, or when "
        "it is */* itself. `clean` refuses a cache folder that is or holds the folder of the "
        "configuration file, or is, holds or lies inside the TLS key store (compared by device "
        "and inode), and it refuses to run when the configuration file, or a folder or a "
        "symbolic link on the way to it, could be changed by other users than root and the "
        "running user.\n"
        "\n"
        "`clean` removes nothing but the contents of the cache: overlays, chroots, provisioned "
        "files and the files of deleted nodes are left as they are. It never writes the "
        "configuration file.",
    .optionNotes = {},
    .diagnostics = kCleanDiagnostics,
    .files = kCleanFiles,
    .examples = kCleanExamples,
};

}  // namespace

const Manual& CleanManual() { return kCleanManual; }

}  // namespace tovrik::commands

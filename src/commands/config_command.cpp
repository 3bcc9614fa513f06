/*
 * Completes the configuration file with detected settings and, on request, brings up the services
 * that depend on it; the manual page of the command stands below the code. The option parser
 * writes into a ConfigOptions that lives inside the command object, and the command's callback
 * hands the same object to Run(). Run() does the write-back first and treats its failure as a
 * warning, whereas a failure in the later service steps ends the command with an error. The `dhcp`
 * command is attached here as a child and does not pass through Run().
 */
#include "commands/manual.h"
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
  // The limit is inclusive: five keys are still listed by name, while six give "6 unknown keys
  // were not written back". This keeps the warning to one line of bounded item count, however many
  // stray keys the file held.
  constexpr std::size_t kNamed = 5;  // more are counted, not named
  const std::vector<config::UnknownKey>& keys = conf.UnknownKeys();
  // With no unknown keys the function stays silent; going on would print the warning with an empty
  // list after the colon.
  if (keys.empty()) return;
  if (keys.size() > kNamed) {
    tklog::Warn("{} unknown keys were not written back", keys.size());
    return;
  }
  // The separator goes in front of a key only when something is already in `names`, so two keys
  // give one comma between them and none at either end. Each key's path is quoted, which keeps a
  // path that itself holds a comma or blank apart from its neighbours.
  std::string names;
  for (const config::UnknownKey& key : keys) {
    if (!names.empty()) names += ", ";
    names += util::Quote(key.path);
  }
  tklog::Warn("unknown keys were not written back: {}", names);
}

// The options of "config", written by the option parser.
struct ConfigOptions {
  // Must agree with the default given to Switch() in ConfigCommand(): both are false, so leaving
  // out the option means no service steps.
  bool all = false;
};

// Writes autodetected settings back to the file they came from (a failure
// there is only a warning), then with --all runs the TLS and server steps.
util::Status Run(const ConfigOptions& options) {
  // Fetched at run time, not when the command is built, so Run() works on the configuration that
  // is current when the user's command executes. The pointer is borrowed and must not be deleted
  // here.
  config::TovrikYaml* conf = config::Get();
  // Both conditions are needed: without detected values there is nothing new to store, and a
  // configuration that did not come from a file has no file to go back to. In either case the run
  // goes straight on to the test of `all`.
  if (conf->Autodetected() && conf->InitializedFromFile()) {
    // The failure is reported but not returned, so plain `config` still ends with success and
    // `--all` still reaches the service steps, which then work from the settings held in memory.
    // Returning the status here would make a file that cannot be written block the services as
    // well.
    if (util::Status s = conf->WriteBack(); !s.ok()) {
      tklog::Warn("error when persisting auto-detected settings: {}", s.error().message());
    } else {
      // Belongs to the success branch only: its message says that keys were left out of the
      // written file, which would be untrue if no file had been written.
      WarnUnknownKeysDropped(*conf);
    }
  }
  // Everything that touches services lies behind this return, so plain `config` ends here with
  // success, even when the write-back above only produced a warning. A new step placed above this
  // line would run without `--all` too.
  if (!options.all) return util::Ok();
  // The key store and the server's unit are made and run as root from what
  // the file says: not when another user could have said it.
  if (std::string why = conf->Untrusted(); !why.empty()) {
    // The refusal is an error, unlike the write-back warning, and comes before both service steps.
    // The write-back has already happened by then: `config --all` can store detected settings and
    // still fail here.
    return util::Error("refusing to configure services: " + why);
  }
  // Only the failure is looked at; the bool of a successful result is dropped, so the next step
  // runs whichever value it has. The error is passed on unchanged. The order matters: when the key
  // store step fails, the server step is not started, so the server is not handled on top of a key
  // store that could not be prepared.
  if (util::Result<bool> made = services::TLS(false); !made.ok()) return made.error();
  // As the last step, its status is the result of the whole `--all` run.
  return services::TOVRIKD();
}

}  // namespace

// The object is made as CommandWith<ConfigOptions> but returned as a pointer to Command. The
// conversion moves ownership and keeps the object at its address, which the reference captured
// below depends on. Since the owner later deletes it through the base type, Command must keep a
// virtual destructor.
std::unique_ptr<cli::Command> ConfigCommand() {
  // The `run` member is missing from this record on purpose of order: the callback needs the
  // options inside the command, and those exist only once the command has been constructed. It is
  // assigned further down instead.
  auto cmd = std::make_unique<cli::CommandWith<ConfigOptions>>(cli::Record{
      .use = "config [options]",
      .shortText = "Manage tovrik configuration",
      .longText = "This application allows you to manage and initialize Tovrik configuration\n"
                  "services based on the configuration in the tovrik.conf file.",
      .args = cli::ArgRule::kNone,
      .useLineAsWritten = true,
  });
  // Refers to the member inside the heap object, not to a local, so it stays valid after this
  // function returns and for as long as the command lives. Copying the options here instead would
  // cut the link: the parser would set one object and Run() would read another.
  ConfigOptions& options = cmd->options;
  // Captures the options by reference because they are filled in later: at this point `all` is
  // still false, and a capture by value would freeze it so. Run() sees what the parser has stored
  // by the time the callback is called.
  cmd->run = [&options](cli::Command&, const cli::Args&) { return Run(options); };
  // The temporary pointer hands the child over to this command, which makes it reachable as
  // `tovrik config dhcp`. It has its own record and callback, so `all` has no effect on what it
  // does.
  cmd->AddCommand(ConfigDhcpCommand());
  // The parser keeps the address of `all`, so the field must outlive parsing; being part of the
  // command, it does. The long name "all" is repeated as the key of the option note in the manual
  // below.
  cmd->Options().Switch(&options.all, "all", 'a', false, "Configure all services");
  return cmd;
}

namespace {

// The key is the long option name without its dashes and has to match the name registered with
// Switch() above; renaming one means renaming the other.
constexpr ManualItem kConfigOptionNotes[] = {
    {"all",
     "After the write-back, also create the TLS key store when it is needed, then restart and "
     "enable the server's systemd unit when the configuration names one."},
};

// Items that begin with "WARN   :" are log warnings, after which the run goes on; the refusal
// comes from Run() as a returned error and has no such prefix. When a message in Run() or
// WarnUnknownKeysDropped() is reworded, its item here has to follow, since users look it up by
// that text. The item on unknown keys quotes the form that lists names, used for up to five keys.
constexpr ManualItem kConfigDiagnostics[] = {
    {"WARN   : error when persisting auto-detected settings: ...",
     "The file could not be written back; it is as it was, and the exit status stays 0 (with "
     "`--all` the other steps still run). The rest of the line says why: a file the running "
     "user may not write (`open F: permission denied`), a folder or a symbolic link on the way "
     "that other users could steer (`not writing F: other users can replace the configuration "
     "file: ...`), a file that was replaced or became a symbolic link after it was read, a pipe, "
     "a device or a file of */proc* or */sys* given as the file, a full disk. The detected "
     "values are used for this run only; give them in the file, or mend the cause and run "
     "`tovrik config` again."},
    {"WARN   : comments are not kept when tovrik.conf is written back; its previous text is in "
     "*folder*/tovrik.conf.old",
     "The file held comments. The written file has none; the text as it was before is beside "
     "it, to copy comments back by hand."},
    {"WARN   : unknown keys were not written back: ...",
     "Keys of the file that name no setting (each was warned about when the file was read) are "
     "not in the written file. Check their spelling in tovrik.conf(5)."},
    {"WARN   : other users can write the configuration file: unsafe file *F*: ...",
     "The file belongs to another user than root and the running user, or its group or others "
     "may write it. It is still read and written back, but `--all` is refused (see below). "
     "Make it belong to root and take away the write permission of group and others "
     "(`chmod go-w`)."},
    {"refusing to configure services: ...",
     "With `--all`: the configuration file, or a folder or a symbolic link on the way to it, "
     "could be changed by other users, so nothing is run as root on what it says: no key is "
     "made and `systemctl` is not run. The rest of the line names what and why; mend it and run "
     "the command again."},
    {"WARN   : a rewrite of *file* was cut short: its previous text is back from *copy*",
     "An in-place rewrite by an earlier version of `tovrik` was cut short and left a copy of the "
     "old text as *.tovrik.conf.orig*; the copy was written back into the file and removed. "
     "A rewrite cut short by this version is finished from *.tovrik.conf.rewrite* without a "
     "word."},
    {"WARN   : ignoring *name*: ...",
     "A name beside the file that looks like one `tovrik` leaves (*.tovrik.conf.rewrite*, "
     "*.tovrik.conf.orig*) but that it could not have made (another owner, several links, a "
     "link, another mode) is left alone. Remove it if you do not know where it comes from."},
    {"WARN   : waiting for another tovrik run to finish: ...",
     "Another run holds the lock of the configuration file (*.tovrik.conf.lock*) or of the key "
     "store (*.tovrik.lock*). The run waits up to 5 seconds for the file and 120 seconds for "
     "the key store, then gives up with an error; run the command again once the other run "
     "has ended."},
    {"TLS keys already exist in *folder*",
     "With `--all` and `tls` on: both files of the key store are there and are kept."},
    {"WARN   : certificate *F* ...; to renew it, remove both files and run \"tovrik config "
     "--all\"",
     "With `--all`, `tls` on and both files regular files: the certificate is not that of the "
     "key, it or the key cannot be read as PEM, it expired or expires within 30 days, or it "
     "does not name the configured `ipaddr`, `ipaddr6` or `fqdn`. One line each; the pair is "
     "kept. To renew it, remove *tovrik.key* and *tovrik.crt* and run `tovrik config --all`."},
    {"could not create keystore directory: unsafe folder *F*: ...",
     "A folder on the way to the key store could be changed by other users, or the key store "
     "folder itself is writable by others than its owner (a sticky bit does not help there); "
     "nothing was written. Make it belong to root and not writable by group or others."},
    {"failed to open key file for writing: ..., failed to write data to cert file: ...",
     "A file of the key store is no regular file, or could not be written. The old pair, if "
     "any, is still in place."},
    {"invalid fqdn ...",
     "`fqdn` is no DNS name and cannot go into the certificate: use letters, digits and hyphens "
     "in labels of at most 63 characters apart at dots."},
    {"WARN   : Not (re)starting Tovrik server: no systemd name configured",
     "With `--all`: `systemd name` of the `tovrik` section is not set, so no unit is restarted. "
     "The exit status stays 0."},
    {"failed to run start cmd: ..., failed to run enable cmd: ...",
     "`systemctl restart` or `systemctl enable` failed; the rest of the line gives its exit "
     "status. See `systemctl status` and `journalctl -u` for the unit."},
    {"invalid systemd name ...",
     "`systemd name` begins with *-* or holds blanks or control characters; `systemctl` was not "
     "run."},
};

// The braces are keys for locations: {confdir} is the folder around {conf}, and {keystore} holds
// the key pair. One item may name several files that share an explanation, as the staged parts of
// a new pair do. The names with a leading dot are working files beside the real ones, listed so
// that a reader who finds one knows where it came from.
constexpr ManualItem kConfigFiles[] = {
    {"{conf}",
     "The configuration file, unless `--tovrikconf` or *TOVRIK_CONF* names another one; written "
     "back when settings had to be detected."},
    {"{confdir}/.tovrik.conf.new",
     "The new text while it is written and flushed, before it is renamed over the file."},
    {"{confdir}/.tovrik.conf.rewrite",
     "The new text, written and flushed before the file is rewritten in place (where a new file "
     "could not take its place); the next run that reads the file finishes a rewrite that was "
     "cut short from it."},
    {"{confdir}/.tovrik.conf.lock",
     "The lock of the write-back, a private file of the running user, removed when the run "
     "ends."},
    {"{confdir}/tovrik.conf.old",
     "The text read before the last write-back, kept when it held comments."},
    {"{keystore}/tovrik.key",
     "The server's private key, RSA 4096 bits in PEM (\"RSA PRIVATE KEY\"), mode 0600; made by "
     "`--all`."},
    {"{keystore}/tovrik.crt",
     "The server's self-signed certificate in PEM, valid for ten years; made by `--all` with "
     "the key."},
    {"{keystore}/.tovrik.key.part, .tovrik.key.new, .tovrik.crt.part, .tovrik.crt.new",
     "A new pair while it is written; the next run finishes or removes what a run that was cut "
     "short left, and takes a staged certificate only when it is that of the key."},
    {"{keystore}/.tovrik.lock",
     "The lock of the key store while a pair is made, a private file of the running user."},
    {"{start}",
     "The starting configuration that the package copied to {conf} when none was there."},
};

// The YAML lines in the second example carry their own indentation after each line break. It is
// part of the sample, since nesting in YAML is given by indentation: `tls` and `systemd name` must
// stay two columns deeper than `tovrik:`.
constexpr ManualItem kConfigExamples[] = {
    {"tovrik config",
     "Detects what the file leaves out of `ipaddr`, `netmask` and `network` and writes the "
     "completed file back. Run it once after installing, and after the controller's address "
     "changed (remove the three keys first, so that they are detected again)."},
    {"tovrik config --all",
     "The same, then creates the key store if `tls` is on and restarts and enables the server "
     "unit if one is named. To switch TLS on, put these lines in the file first:\n"
     "\n"
     "  tovrik:\n"
     "    tls: true\n"
     "    systemd name: tovrikd"},
    {"rm {keystore}/tovrik.key {keystore}/tovrik.crt; tovrik config --all",
     "Renews the key and the certificate, for example after `fqdn` changed."},
    {"tovrik -v --tovrikconf /srv/test/tovrik.conf config",
     "Works on another file and also shows the lines of level VERBOSE."},
};

// The description follows the control flow of Run(): the write-back, then the refusal and the two
// service steps in their order, so moving a step in the code means moving its text. The closing
// sentence about runs without `--all` rests on the early return ahead of the service calls. An
// empty line, made by two line breaks in a row, separates paragraphs.
constexpr Manual kConfigManual{
    .summary = "complete a Tovrik controller's configuration and bring its services up",
    .brief =
        "Writes detected network settings back to the configuration file; with `--all` also "
        "creates the TLS key store and restarts and enables the server's systemd unit.",
    .description =
        "`tovrik config` reads the configuration as every command does (see tovrik(8)): the "
        "file over the built-in defaults, then the detection of the controller's IPv4 "
        "`ipaddr`, `netmask` and `network` where the file leaves them out.\n"
        "\n"
        "When the detection filled in at least one of the three, `config` writes the file back "
        "so that later runs read the values instead of detecting them. The written file holds "
        "the whole configuration as loaded: every key with its value, the defaults and the "
        "detected values included, in the order of tovrik.conf(5). Keys of the file that name "
        "no setting are dropped, and so are comments; when the text that was read held "
        "comments, that text is kept beside the file as *tovrik.conf.old*, and a warning says "
        "so. When the file gives all three settings, or when nothing could be detected, the "
        "file is not touched.\n"
        "\n"
        "The file is written only when it is a regular file, and only while its name still "
        "holds the file that was read. The new text goes to *.tovrik.conf.new* beside it, is "
        "flushed and renamed over the file, and keeps the file's owner, mode and extended "
        "attributes; where that cannot be done (a file of several names, say), the new text is "
        "first written and flushed beside it as *.tovrik.conf.rewrite* and then copied into "
        "the file, and a rewrite cut short there is finished by the next run that reads the "
        "file. The write-back is refused when a folder or a symbolic link on the way could be "
        "steered by other users, when the running user may not write the file, and for files "
        "of */proc* and */sys*. A lock keeps two runs from writing at the same time. A "
        "write-back that fails is only a warning: the exit status stays 0.\n"
        "\n"
        "With `--all`, two steps follow, in this order; a failure of the first ends the run "
        "before the second. First the TLS key store, when `tls` of the `tovrik` section is "
        "true: if *tovrik.key* and *tovrik.crt* in {keystore} both exist (a symbolic link "
        "counts), they are kept, and when both are regular files the certificate is checked "
        "against the key and the configuration (see DIAGNOSTICS); otherwise the folder is made "
        "(mode 0755) and a new 4096-bit RSA key (mode 0600) and a self-signed certificate, "
        "valid for ten years for `ipaddr`, `ipaddr6`, `fqdn` and the name *tovrik*, are written "
        "in place of both. With `tls` off the key store is not looked at. Then the server "
        "unit: when `systemd name` of the `tovrik` section names a unit, `systemctl restart` "
        "and then `systemctl enable` run for it; otherwise a warning says that no unit is "
        "named. `--all` is refused when the configuration file, or a folder or a symbolic link "
        "on the way to it, could be changed by other users than root and the running user.\n"
        "\n"
        "Without `--all`, `config` runs no program and makes no key.",
    .optionNotes = kConfigOptionNotes,
    .diagnostics = kConfigDiagnostics,
    .files = kConfigFiles,
    .examples = kConfigExamples,
};

}  // namespace

// The manual has internal linkage, so this function is the way to it from other files. The
// reference stays valid for the whole run.
const Manual& ConfigManual() { return kConfigManual; }

}  // namespace tovrik::commands

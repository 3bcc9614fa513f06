// The manual page texts of the commands that the framework attaches to the
// root (cli/framework.h): help, and completion with its shell commands.

#include "commands/framework_manuals.h"

#include "commands/manual.h"

namespace tovrik::commands {
namespace {

// The members after `description` are left out and keep their defaults. The brief sets two routes
// to the same page side by side: `help` reads the configuration first, `--help` does not, which
// makes the latter the one to use when the file cannot be read.
constexpr Manual kHelpManual{
    .summary = "show the help page of a tovrik command",
    .brief =
        "Shows the help page of the command that its words name, after reading the "
        "configuration; `tovrik` *COMMAND* `--help` shows it without reading anything.",
    .description = "",
};

// Lists the three scripts together for the page of `completion` itself. The page of each shell has
// its own one-item list with the same key, so a change to {bash}, {zsh} or {fish} concerns both
// places.
constexpr ManualItem kShellFiles[] = {
    {"{bash}", "The bash script, which bash-completion loads when tovrik is first completed."},
    {"{zsh}", "The zsh function, which compinit finds on the fpath."},
    {"{fish}", "The fish script, which fish loads from its vendor completions folder."},
};

// Shared by the bash, zsh, fish and PowerShell manuals, so an edit shows on all four pages. The
// option is worded as a negative, while the script builders take a positive `descriptions` flag;
// the value has to be inverted between the two.
constexpr ManualItem kShellOptionNotes[] = {
    {"no-descriptions", "Offer the candidates without their short texts."},
};

constexpr ManualItem kCompletionExamples[] = {
    {"tovrik completion bash > tovrik.bash",
     "Writes the bash script to a file, to look at or to carry to a host without the package."},
    {"source <(tovrik completion bash)", "Loads it into the running bash only."},
};

// `packageDescription` is set here and on the bash, zsh and fish manuals, the four whose text
// tells of files the package installs; a manual that leaves it out keeps the default. The option
// notes are absent because they belong to the shell commands below this one.
constexpr Manual kCompletionManual{
    .summary = "write shell completion scripts for tovrik",
    .brief = "Writes a completion script for bash, zsh, fish or PowerShell to standard output.",
    .description =
        "`tovrik completion` *SHELL* writes a completion script for that shell to standard "
        "output. The scripts hold no command names of their own: at each completion they ask "
        "`tovrik` itself, through a hidden command, so they always offer what the installed "
        "version has. Like other commands they read the configuration first, and offer nothing "
        "while it cannot be read.\n"
        "\n"
        "The package already installs the scripts for bash, zsh and fish where these shells "
        "look for them (see FILES): completion works in every new shell without further steps. "
        "There is no need to write copies; a copy in a folder of your own would be loaded "
        "instead of the packaged file and would not follow later versions.",
    .packageDescription = true,
    .diagnostics = {},
    .files = kShellFiles,
    .examples = kCompletionExamples,
};

constexpr ManualItem kBashFiles[] = {
    {"{bash}",
     "The installed script; bash-completion loads it the first time tovrik is completed in a "
     "shell."},
};
// Process substitution lets `source` run in the current shell. Piping the script into `source`
// would by default run it in a subshell of bash, and the completion would be gone when that ends.
constexpr ManualItem kBashExamples[] = {
    {"source <(tovrik completion bash)", "Loads the script into the running shell only."},
};
// The warning about copies matters because bash-completion loads a script on demand and only when
// the command has no completion yet: a copy registered earlier keeps the packaged file from being
// loaded.
constexpr Manual kBashManual{
    .summary = "write the bash completion script of tovrik",
    .brief = "",
    .description =
        "`tovrik completion bash` writes the completion script of `tovrik` for bash to standard "
        "output. It needs the completion support of bash, the bash-completion package.\n"
        "\n"
        "The package already installs this script as {bash}, where bash-completion finds it: "
        "completion works in every new shell without further steps. Do not write the script to "
        "*/etc/bash_completion.d* or another folder as well: such a copy is loaded in place of "
        "the packaged file and is not updated with the package.",
    .packageDescription = true,
    .optionNotes = kShellOptionNotes,
    .files = kBashFiles,
    .examples = kBashExamples,
};

constexpr ManualItem kZshFiles[] = {
    {"{zsh}", "The installed function; compinit finds it on the fpath."},
};
// `autoload -U` only marks compinit for loading, with alias expansion off; the second word runs
// it. Both are needed, in this order.
constexpr ManualItem kZshExamples[] = {
    {"autoload -U compinit; compinit",
     "Enables completion in zsh, if the setup does not already; the packaged function is then "
     "bound."},
    {"source <(tovrik completion zsh)", "Loads the function into the running shell only."},
};
// The fpath is searched in order and the first match wins, which is why a private copy in an
// earlier folder hides the packaged function.
constexpr Manual kZshManual{
    .summary = "write the zsh completion function of tovrik",
    .brief = "",
    .description =
        "`tovrik completion zsh` writes the completion function of `tovrik` for zsh to standard "
        "output.\n"
        "\n"
        "The package already installs this function as {zsh}, in a folder that is on zsh's "
        "fpath: once completion is enabled (compinit, as most setups do), it works in every new "
        "shell without further steps. Do not write the function to a folder of your own fpath "
        "as well: such a copy can be found first and is not updated with the package.",
    .packageDescription = true,
    .optionNotes = kShellOptionNotes,
    .files = kZshFiles,
    .examples = kZshExamples,
};

constexpr ManualItem kFishFiles[] = {
    {"{fish}", "The installed script; fish loads it the first time tovrik is completed."},
};
// Unlike in bash, a pipe works here: fish runs `source` in the current shell even at the end of a
// pipeline, so the definitions stay.
constexpr ManualItem kFishExamples[] = {
    {"tovrik completion fish | source", "Loads the script into the running shell only."},
};
// The user's completions folder comes before the vendor folders in fish's search path, hence the
// advice against a copy there.
constexpr Manual kFishManual{
    .summary = "write the fish completion script of tovrik",
    .brief = "",
    .description =
        "`tovrik completion fish` writes the completion script of `tovrik` for fish to standard "
        "output.\n"
        "\n"
        "The package already installs this script as {fish}, in a vendor completions folder "
        "that fish searches: completion works in every new shell without further steps. Do not "
        "write the script to *~/.config/fish/completions* as well: such a copy is loaded in "
        "place of the packaged file and is not updated with the package.",
    .packageDescription = true,
    .optionNotes = kShellOptionNotes,
    .files = kFishFiles,
    .examples = kFishExamples,
};

// Out-String is needed because PowerShell passes on the output of a program line by line;
// Invoke-Expression would then evaluate each line alone and fail on blocks that span several.
// Joined into one string, the script is evaluated whole.
constexpr ManualItem kPowerShellExamples[] = {
    {"tovrik completion powershell | Out-String | Invoke-Expression",
     "Loads the script into the running PowerShell; add the line to the PowerShell profile to "
     "load it in every new one."},
};
// Has no `files` list and does not set `packageDescription`, in line with its text: no package
// installs this script, so there is no path to name.
constexpr Manual kPowerShellManual{
    .summary = "write the PowerShell completion script of tovrik",
    .brief = "",
    .description =
        "`tovrik completion powershell` writes the completion script of `tovrik` for PowerShell "
        "to standard output. No package installs it: load it as the example shows.",
    .optionNotes = kShellOptionNotes,
    .examples = kPowerShellExamples,
};

}  // namespace

// These accessors are the way to the manuals from other files, as the constants have internal
// linkage. The constants are initialized at compile time, so the references can be used even while
// other static objects are still being set up, and stay valid for the whole run.
const Manual& HelpManual() { return kHelpManual; }
const Manual& CompletionManual() { return kCompletionManual; }
const Manual& BashCompletionManual() { return kBashManual; }
const Manual& ZshCompletionManual() { return kZshManual; }
const Manual& FishCompletionManual() { return kFishManual; }
const Manual& PowerShellCompletionManual() { return kPowerShellManual; }

}  // namespace tovrik::commands

/*
 * Builds the commands that a root gets from the framework and answers the requests sent by the
 * shell scripts. AttachFrameworkCommands adds a help command and a completion command whose
 * children come from the kShells table. Each child prints the script that the function in its
 * table entry renders. Such a script later calls the program with kCompleteCommand, and
 * AnswerCompletionRequest writes what Complete finds.
 */
#include "cli/framework.h"

#include <memory>

#include "cli/complete.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/scripts.h"

namespace tovrik::cli {
namespace {

using ScriptFunc = std::string (*)(std::string_view program, bool descriptions);

std::unique_ptr<Command> HelpCommand(std::string_view program) {
  auto help = std::make_unique<Command>(Record{
      .use = "help [command]",
      .shortText = "Help about any command",
      .longText = "Help provides help for any command in the application.\nSimply type " +
                  std::string(program) + " help [path to command] for full details.",
      .args = ArgRule::kAny,
      .run = [](Command& cmd, const Args& args) -> util::Status {
        // Find returns the deepest command it reaches, so with no words the target is the root,
        // and a word that names no child leaves the page of the command before it. The pointer is
        // never null, since Find starts from the root.
        Command& target = *Find(cmd.Root(), args).cmd;
        // Run gave the help switch to the help command alone; the target needs its own before its
        // page is rendered.
        target.AddHelpSwitch();
        return ShowHelp(target);
      },
  });
  help->isHelpCommand = true;
  return help;
}

struct Shell {
  const char* name;
  ScriptFunc script;
  const char* howTo;  // how to load the script; @PROG@ stands for the program
};

// CompletionCommand makes one child per row, in this order.
constexpr Shell kShells[] = {
    {"bash", BashScript,
     "Generate the autocompletion script for the bash shell.\n\n"
     "It relies on the completion support of bash (the bash-completion package).\n\n"
     "To load completions in your current shell session:\n\n"
     "  source <(@PROG@ completion bash)\n\n"
     "To load completions for every new shell session, write the script once to\n"
     "the completion folder of bash-completion:\n\n"
     "  @PROG@ completion bash > /etc/bash_completion.d/@PROG@\n\n"
     "A new shell session picks it up."},
    {"fish", FishScript,
     "Generate the autocompletion script for the fish shell.\n\n"
     "To load completions in your current shell session:\n\n"
     "  @PROG@ completion fish | source\n\n"
     "To load completions for every new shell session, write the script once:\n\n"
     "  @PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish\n\n"
     "A new shell session picks it up."},
    {"powershell", PowerShellScript,
     "Generate the autocompletion script for PowerShell.\n\n"
     "To load completions in your current shell session:\n\n"
     "  @PROG@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions for every new shell session, add the line above to your\n"
     "PowerShell profile."},
    {"zsh", ZshScript,
     "Generate the autocompletion script for the zsh shell.\n\n"
     "If shell completion is not already enabled in your environment, enable it\n"
     "once with:\n\n"
     "  echo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
     "To load completions in your current shell session:\n\n"
     "  source <(@PROG@ completion zsh)\n\n"
     "To load completions for every new shell session, write the script once to a\n"
     "folder of your fpath:\n\n"
     "  @PROG@ completion zsh > \"${fpath[1]}/_@PROG@\"\n\n"
     "A new shell session picks it up."},
};

// The options of a shell's completion command.
struct ShellOptions {
  bool noDescriptions = false;
};

std::unique_ptr<Command> ShellCommand(const Shell& shell, std::string_view program) {
  auto cmd = std::make_unique<CommandWith<ShellOptions>>(Record{
      .use = shell.name,
      .shortText = std::string("Generate the autocompletion script for ") + shell.name,
      .longText = Fill(shell.howTo, program),
      .args = ArgRule::kNone,
  });
  // The run function and the switch both refer to the options held in the command, so these must
  // stay at one address. Moving the unique_ptr is fine, as the command itself does not move.
  ShellOptions& options = cmd->options;
  cmd->run = [&options, script = shell.script](Command& c, const Args&) -> util::Status {
    // The program name is taken from the root at run time, and the switch is turned round: with
    // --no-descriptions given, the script is rendered with descriptions false.
    return WriteOut(c, script(c.Root().Name(), !options.noDescriptions));
  };
  cmd->Options().Switch(&options.noDescriptions, "no-descriptions", '\0', false,
                        "disable completion descriptions");
  return cmd;
}

std::unique_ptr<Command> CompletionCommand(std::string_view program) {
  auto completion = std::make_unique<Command>(Record{
      .use = "completion",
      .shortText = "Generate the autocompletion script for the specified shell",
      .longText = "Generate the autocompletion script for " + std::string(program) +
                  " for the specified shell.\n"
                  "See each sub-command's help for details on how to use the generated script.",
      .args = ArgRule::kNone,
  });
  for (const Shell& shell : kShells) completion->AddCommand(ShellCommand(shell, program));
  return completion;
}

}  // namespace

void AttachFrameworkCommands(Command& root) {
  if (root.framework.attached) return;
  // Marked before the test for children, so a root that has none at the first call gets neither
  // command on a later one.
  root.framework.attached = true;
  if (root.children().empty()) return;
  root.AddCommand(HelpCommand(root.Name()));
  root.AddCommand(CompletionCommand(root.Name()));
}

util::Status AnswerCompletionRequest(Command& root, const Args& words) {
  // Set ahead of the hook, so that the hook already finds it true. A failing hook ends the request
  // before any candidates are written.
  root.framework.answeringCompletion = true;
  if (root.persistentPreRun) {
    if (util::Status s = root.persistentPreRun(root, words); !s.ok()) return s;
  }
  return WriteOut(root, FormatCompletions(Complete(root, words)));
}

}  // namespace tovrik::cli

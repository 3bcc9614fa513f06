/*
 * Takes one command line from raw words to a status. Execute attaches the framework's commands
 * first, so that lookup can find them, then either answers a completion request or finds a command
 * and hands it to Run. Run settles help and version before the argument rule, the hook and the run
 * function get their turn. Both paths end in one status, and a failure is printed to descriptor 2.
 */
#include "cli/execute.h"

#include <fmt/core.h>

#include "cli/framework.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "util/quote.h"
#include "util/write_all.h"

namespace tovrik::cli {
namespace {

util::Error UnknownCommand(const Command& cmd, const std::string& word) {
  return util::Error(
      fmt::format("unknown command {} for {}", util::Quote(word), util::Quote(cmd.CommandPath())));
}

util::Status Run(Command& cmd, const Args& words) {
  cmd.AddHelpSwitch();
  auto parsed = ParseOptions(cmd, words);
  if (!parsed.ok()) return parsed.error();
  Args positional = std::move(parsed->positional);
  if (cmd.HelpRequested()) return ShowHelp(cmd);
  if (cmd.VersionRequested()) {
    return WriteOut(cmd, std::string(cmd.Root().Name()) + " " + cmd.Root().version + "\n");
  }
  if (!cmd.run) {
    // A word that names no subcommand is a mistyped command, not a request
    // for help.
    if (!positional.empty() && !cmd.children().empty() &&
        FindChild(cmd, positional.front()) == nullptr) {
      return UnknownCommand(cmd, positional.front());
    }
    return ShowHelp(cmd);
  }
  if (cmd.args == ArgRule::kNone && !positional.empty()) {
    return UnknownCommand(cmd, positional.front());
  }
  // The nearest hook wins: the walk goes from cmd up to the root and stops after the first one
  // that is set, which is passed cmd and not the command that owns it.
  for (Command* c = &cmd; c != nullptr; c = c->parent()) {
    if (!c->persistentPreRun) continue;
    if (util::Status s = c->persistentPreRun(cmd, positional); !s.ok()) return s;
    break;
  }
  return cmd.run(cmd, positional);
}

}  // namespace

util::Status Execute(Command& root, const Args& words) {
  AttachFrameworkCommands(root);
  Command* cmd = &root;
  util::Status status;
  if (const std::size_t first = FirstCommandWord(root, words);
      first < words.size() && words[first] == kCompleteCommand) {
    // Its words are passed on as they are, option words included.
    Args request = words;
    // For {"-v", "__complete", "a"} with -v a switch, first is 1 and the request becomes {"-v",
    // "a"}.
    request.erase(request.begin() + static_cast<std::ptrdiff_t>(first));
    status = AnswerCompletionRequest(root, request);
  } else {
    Found found = Find(root, words);
    cmd = found.cmd;
    status = Run(*cmd, found.args);
  }
  if (status.ok()) return status;
  // The root's settings govern the whole tree.
  if (!root.silenceErrors) (void)util::WriteAll(2, "Error: " + status.error().message() + "\n");
  if (!root.silenceUsage) (void)util::WriteAll(2, RenderUsage(*cmd));
  return status;
}

}  // namespace tovrik::cli

/*
 * Finds a command's manual by comparing its full path with a fixed table and calling the function
 * in the matching row.
 */
#include "commands/manual.h"

#include "commands/framework_manuals.h"
#include "commands/root.h"
#include "commands/subcommands.h"

namespace tovrik::commands {

const Manual* ManualOf(std::string_view commandPath) {
  const struct {
    std::string_view path;
    const Manual& (*manual)();
  } kManuals[] = {
      {"tovrik", RootManual},
      {"tovrik clean", CleanManual},
      {"tovrik config", ConfigManual},
      {"tovrik config dhcp", ConfigDhcpManual},
      {"tovrik help", HelpManual},
      {"tovrik completion", CompletionManual},
      {"tovrik completion bash", BashCompletionManual},
      {"tovrik completion fish", FishCompletionManual},
      {"tovrik completion powershell", PowerShellCompletionManual},
      {"tovrik completion zsh", ZshCompletionManual},
  };
  // Paths must match exactly, so a command needs a row of its own: "tovrik config" does not cover
  // "tovrik config dhcp".
  for (const auto& m : kManuals) {
    if (m.path == commandPath) return &m.manual();
  }
  return nullptr;
}

}  // namespace tovrik::commands

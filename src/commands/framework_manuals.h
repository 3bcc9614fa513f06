#pragma once

namespace tovrik::commands {

struct Manual;

/// The manual page texts of "help" (which has no page of its own),
/// "completion" and its shell commands (commands/manual.h).
const Manual& HelpManual();
const Manual& CompletionManual();
const Manual& BashCompletionManual();
const Manual& ZshCompletionManual();
const Manual& FishCompletionManual();
const Manual& PowerShellCompletionManual();

}  // namespace tovrik::commands

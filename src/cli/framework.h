#pragma once

// The commands the framework attaches to every root: help, completion with
// one child per shell, and the hidden command that answers completion
// requests from the scripts.

#include <string_view>

#include "cli/command.h"

namespace tovrik::cli {

/// The name of the hidden completion-request command.
inline constexpr std::string_view kCompleteCommand = "__complete";

/// Attaches help and completion once; attaches the completion-request
/// command only when the first command word of words names it, and takes it
/// away otherwise.
void AttachFrameworkCommands(Command& root, const Args& words);

}  // namespace tovrik::cli

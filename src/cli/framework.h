#pragma once

// The commands the framework attaches to every root: help, completion with
// one child per shell, and the hidden command that answers completion
// requests from the scripts.

#include <string_view>

#include "cli/command.h"

namespace tovrik::cli {

/// The name of the hidden completion-request command.
inline constexpr std::string_view kCompleteCommand = "__complete";

/// Attaches help and completion once, and the completion-request command;
/// returns the latter. It belongs to the tree only while the first command
/// word names it, so the caller takes it away again once the lookup has found
/// another command.
Command& AttachFrameworkCommands(Command& root);

}  // namespace tovrik::cli

#pragma once

// The commands the framework attaches to every root: help, and completion
// with one child per shell. The completion request of the scripts is
// answered without a command of its own in the tree.

#include <string_view>

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::cli {

/// The word that makes a command line a completion request when it stands
/// where the root's first command word would.
inline constexpr std::string_view kCompleteCommand = "__complete";

/// Attaches help and completion to root, once.
void AttachFrameworkCommands(Command& root);

/// Answers a completion request (complete.h has the exchange format): runs
/// the root's pre-run hook, with every option at its default, then writes the
/// candidates for the last of words to the tree's output.
util::Status AnswerCompletionRequest(Command& root, const Args& words);

}  // namespace tovrik::cli

#pragma once

// Answers a completion request of the shell scripts.
//
// Request: the completion-request command gets the words typed after the
// program name, the last one being the word under completion (empty after a
// blank). Answer on standard output: one line per candidate, the name, and a
// tab and a one-line description when it has one; then a last line ":N"
// where N is the Directive (1: do not fall back to file names).

#include <string>

#include "cli/command.h"

namespace tovrik::cli {

/// The candidates for the last of words, over the tree of root; each
/// description is cut to its first line.
Completions Complete(Command& root, const Args& words);

/// The answer text of the exchange format above.
std::string FormatCompletions(const Completions& completions);

}  // namespace tovrik::cli

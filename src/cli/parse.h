#pragma once

// Command lookup and option parsing over the words of a command line.

#include <string>
#include <vector>

#include "cli/command.h"
#include "util/error.h"

namespace tovrik::cli {

/// The index of the first command word of words at cmd: the first word that
/// neither begins with "-" nor is the value of such a word (see Find);
/// words.size() when there is none.
std::size_t FirstCommandWord(const Command& cmd, const Args& words);

/// The child of cmd that word names (by name or alias, exactly), or nullptr.
Command* FindChild(const Command& cmd, const std::string& word);

struct Found {
  Command* cmd = nullptr;
  Args args;  ///< the words left once the command words are taken out
};

/// Descends from root along the command words. Words that begin with "-"
/// ("--" included) are option words and skipped; a named long option word
/// without "=" and a one-dash one-letter word that name no known switch also
/// skip the word after them. The first other word, even an empty one, names a
/// child or ends the descent. The help switch counts as unknown here, so
/// "--help config" stays on root.
Found Find(Command& root, const Args& words);

struct Parsed {
  Args positional;
  bool sawDashDash = false;  ///< "--" ended option parsing
};

/// Parses the options cmd accepts out of words. Stops at the first bad word;
/// with store set, options to its left have been written to their variables.
/// Without it only the help switch is written, so that HelpRequested() tells.
util::Result<Parsed> ParseOptions(const Command& cmd, const Args& words, bool store = true);

}  // namespace tovrik::cli

#pragma once

#include <string>

#include "cli/command.h"

namespace tovrik::commands {

/// The completion rule of commands that take no positional words: no
/// candidates, and no file names either.
inline cli::Completions NoCandidates(cli::Command&, const cli::Args&, const std::string&) {
  return {.candidates = {}, .directive = cli::Directive::kNoFiles};
}

}  // namespace tovrik::commands

/*
 * Answers a completion request with an empty candidate list and the directive kNoFiles.
 */
#include "commands/no_completion.h"

namespace tovrik::commands {

cli::Completions NoCandidates(cli::Command&, const cli::Args&, const std::string&) {
  return {.candidates = {}, .directive = cli::Directive::kNoFiles};
}

}  // namespace tovrik::commands

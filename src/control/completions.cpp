/*
 * Answers a completion request with an empty candidate list and the kNoFiles directive.
 */
#include "control/completions.h"

namespace tovrik::control::completions {

cli::Completions None(cli::Command&, const cli::Args&, const std::string&) {
  return {.candidates = {}, .directive = cli::Directive::kNoFiles};
}

}  // namespace tovrik::control::completions

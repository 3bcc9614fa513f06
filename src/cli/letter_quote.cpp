#include "cli/letter_quote.h"

#include "util/quote.h"

namespace tovrik::cli {

std::string QuoteLetter(unsigned char letter) {
  std::string out = "'";
  util::AppendEscaped(out, letter, '\'');
  out += '\'';
  return out;
}

}  // namespace tovrik::cli

#include "cli/letter_quote.h"

#include "util/quote.h"
#include "util/utf8.h"

namespace tovrik::cli {

std::size_t LetterLength(std::string_view group) {
  char32_t cp = 0;
  const std::size_t n = group.empty() ? 0 : util::DecodeUtf8(group, 0, cp);
  return n == 0 ? 1 : n;
}

std::string QuoteLetter(std::string_view group) {
  std::string out = "'";
  char32_t cp = 0;
  if (!group.empty() && util::DecodeUtf8(group, 0, cp) > 0) {
    util::AppendEscaped(out, cp, '\'');
  } else {
    // No character: the quoted form of the byte alone, without its quotes.
    const std::string byte = util::Quote(group.substr(0, 1));
    out += byte.substr(1, byte.size() - 2);
  }
  out += '\'';
  return out;
}

}  // namespace tovrik::cli

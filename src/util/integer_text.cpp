/*
 * Reads a signed integer in three steps: the sign is taken off, a prefix or leading zero picks the
 * base, and the digits gather into an unsigned magnitude. The sign is applied only at the end, and
 * out is written only on kOk.
 */
#include "util/integer_text.h"

#include "util/hex_digit.h"

namespace tovrik::util {

IntegerParse ParseInteger(std::string_view text, const IntegerGrammar& g, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return IntegerParse::kSyntax;
  unsigned base = 10;
  if (text[0] == '0') {
    auto is = [&](char c, char lower) {
      return c == lower || (g.prefixAnyCase && c == lower - ('a' - 'A'));
    };
    // Something must follow the prefix: a bare "0x" stays in base 10 or 8, where the x fails as a
    // digit.
    if (text.size() > 2 && is(text[1], 'x')) {
      base = 16;
    } else if (text.size() > 2 && is(text[1], 'o')) {
      base = 8;
    } else if (text.size() > 2 && is(text[1], 'b')) {
      base = 2;
    }
    if (base != 10) {
      text.remove_prefix(2);
    } else if (g.leadingZeroOctal) {
      base = 8;
      // "0" alone leaves no digits here, and the loop below then yields 0.
      text.remove_prefix(1);
    }
  }
  // Magnitudes up to 2^63 fit; 2^63 itself only with a minus sign.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (const char c : text) {
    const int d = HexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return IntegerParse::kSyntax;
    // Tested before multiplying, so the product cannot wrap: in base 10, 922337203685477580 may
    // take an 8, making 2^63, but not a 9.
    if (magnitude > (kLimit - static_cast<unsigned>(d)) / base) {
      if (g.rangeEndsScan) return IntegerParse::kRange;
      // The scan goes on so that a bad digit further along still gives kSyntax.
      overflow = true;
    }
    if (!overflow) magnitude = magnitude * base + static_cast<unsigned>(d);
  }
  if (overflow || magnitude > (negative ? kLimit : kLimit - 1)) return IntegerParse::kRange;
  // Negating while unsigned keeps 2^63 defined; it becomes the lowest int64 value.
  out = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  return IntegerParse::kOk;
}

}  // namespace tovrik::util

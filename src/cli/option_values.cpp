#include "cli/option_values.h"

#include <limits>

#include "util/hex_digit.h"

namespace tovrik::cli {
namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

bool IsPrefixLetter(char c, char lower) { return c == lower || c == lower - ('a' - 'A'); }

}  // namespace

util::Result<bool> ParseSwitch(std::string_view text) {
  for (std::string_view on : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == on) return true;
  }
  for (std::string_view off : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == off) return false;
  }
  return util::Error(std::string(kInvalidSyntax));
}

util::Result<std::int64_t> ParseInteger(std::string_view text) {
  std::string_view s = text;
  if (s.empty()) return util::Error(std::string(kInvalidSyntax));
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return util::Error(std::string(kInvalidSyntax));
  }
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && IsPrefixLetter(s[1], 'x')) {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && IsPrefixLetter(s[1], 'o')) {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && IsPrefixLetter(s[1], 'b')) {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // Magnitudes up to 2^63 fit; 2^63 itself only with a minus sign.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t n = 0;
  for (char c : s) {
    const int d = util::HexDigit(c);
    if (d < 0 || d >= static_cast<int>(base)) return util::Error(std::string(kInvalidSyntax));
    if (n > (kLimit - static_cast<std::uint64_t>(d)) / base) {
      return util::Error(std::string(kOutOfRange));
    }
    n = n * base + static_cast<std::uint64_t>(d);
  }
  if (negative) {
    if (n == kLimit) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(n);
  }
  if (n == kLimit) return util::Error(std::string(kOutOfRange));
  return static_cast<std::int64_t>(n);
}

}  // namespace tovrik::cli

#pragma once

namespace tovrik::util {

/// The value of a hexadecimal digit of either case, or -1. Serves the digits
/// of bases 2, 8 and 10 as well: a value at or past the base is no digit.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tovrik::util

#pragma once

#include <cstdint>
#include <string_view>

namespace tovrik::util {

/// How integers are written in one grammar: an optional sign, then decimal
/// digits or digits after a "0x", "0o" or "0b" prefix.
struct IntegerGrammar {
  bool prefixAnyCase;     ///< "0X1F" as well as "0x1f"
  bool leadingZeroOctal;  ///< "010" is 8
  bool rangeEndsScan;     ///< a value out of range is told before a bad digit after it
};

/// Option values on the command line.
inline constexpr IntegerGrammar kOptionIntegers{true, true, true};
/// YAML scalars: lower-case prefixes only, "010" is decimal 10.
inline constexpr IntegerGrammar kYamlIntegers{false, false, false};

enum class IntegerParse { kOk, kSyntax, kRange };

/// Parses a signed 64-bit integer of grammar g into out.
IntegerParse ParseInteger(std::string_view text, const IntegerGrammar& g, std::int64_t& out);

}  // namespace tovrik::util

/*
 * Turns the text of an option value into a switch or a 64-bit integer. The util parsers do the
 * reading under rules chosen here, and their outcome becomes a value or one of two fixed error
 * messages.
 */
#include "cli/option_values.h"

#include <array>

#include "util/integer_text.h"
#include "util/switch.h"

namespace tovrik::cli {
namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

constexpr std::array<std::string_view, 6> kOnWords = {"1", "t", "T", "true", "TRUE", "True"};
constexpr std::array<std::string_view, 6> kOffWords = {"0", "f", "F", "false", "FALSE", "False"};

}  // namespace

util::Result<bool> ParseSwitch(std::string_view text) {
  // The condition tests whether a word matched, not what it means: "0" matches and returns false
  // as a success.
  if (std::optional<bool> v = util::ParseSwitch(text, {kOnWords, kOffWords})) return *v;
  return util::Error(std::string(kInvalidSyntax));
}

util::Result<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  switch (util::ParseInteger(text, util::kOptionIntegers, value)) {
    case util::IntegerParse::kOk:
      return value;
    case util::IntegerParse::kRange:
      return util::Error(std::string(kOutOfRange));
    case util::IntegerParse::kSyntax:
      break;
  }
  return util::Error(std::string(kInvalidSyntax));
}

}  // namespace tovrik::cli

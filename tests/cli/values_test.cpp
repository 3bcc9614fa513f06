/*
 * Checks how option text becomes a switch or integer value, and how one option letter is quoted
 * for messages. ParseSwitch and ParseInteger take the whole text or fail with a short reason.
 * QuoteLetter and LetterLength look at the first character of their argument, which may be several
 * bytes long in UTF-8.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cli/letter_quote.h"
#include "cli/option_values.h"

namespace tovrik::cli {
namespace {

TEST(ParseSwitchTest, AcceptsTheTwelveForms) {
  for (const char* on : {"1", "t", "T", "true", "TRUE", "True"}) {
    auto v = ParseSwitch(on);
    ASSERT_TRUE(v.ok()) << on;
    EXPECT_TRUE(*v) << on;
  }
  for (const char* off : {"0", "f", "F", "false", "FALSE", "False"}) {
    auto v = ParseSwitch(off);
    ASSERT_TRUE(v.ok()) << off;
    EXPECT_FALSE(*v) << off;
  }
}

// Spaces are not trimmed and case is not folded, so "tRUE" fails although "TRUE" and "True" are
// accepted.
TEST(ParseSwitchTest, RejectsOtherSpellings) {
  for (const char* bad : {"", "yes", "on", "tRUE", "2", " true", "true "}) {
    auto v = ParseSwitch(bad);
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_EQ(v.error().message(), "invalid syntax");
  }
}

struct IntegerCase {
  const char* text;
  std::int64_t value;  // when error is empty
  // Empty means success. It must not be null, because the test reads its first character.
  const char* error;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIntegerTest, Parses) {
  const IntegerCase& c = GetParam();
  auto v = ParseInteger(c.text);
  if (*c.error == '\0') {
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(*v, c.value);
  } else {
    // The streamed value is evaluated only if the assertion fails, which is when v does hold a
    // number.
    ASSERT_FALSE(v.ok()) << *v;
    EXPECT_EQ(v.error().message(), c.error);
  }
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// After an optional sign, the prefix picks the base: 0x is 16, 0b is 2, and 0o or a bare leading 0
// is 8. So "017" is 8 + 7 = 15, and "08" fails because 8 is no octal digit. The negative range
// reaches one further than the positive, so 9223372036854775808 fits only with a minus sign.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIntegerTest,
    ::testing::Values(
        IntegerCase{"20", 20, ""}, IntegerCase{"+20", 20, ""}, IntegerCase{"-20", -20, ""},
        IntegerCase{"0", 0, ""}, IntegerCase{"-0", 0, ""}, IntegerCase{"0x1F", 31, ""},
        IntegerCase{"0X1f", 31, ""}, IntegerCase{"-0x10", -16, ""}, IntegerCase{"0o17", 15, ""},
        IntegerCase{"0O17", 15, ""}, IntegerCase{"0b101", 5, ""}, IntegerCase{"0B11", 3, ""},
        IntegerCase{"017", 15, ""}, IntegerCase{"00", 0, ""},
        IntegerCase{"9223372036854775807", kMax, ""}, IntegerCase{"-9223372036854775808", kMin, ""},
        IntegerCase{"0x7fffffffffffffff", kMax, ""},
        IntegerCase{"9223372036854775808", 0, "value out of range"},
        IntegerCase{"-9223372036854775809", 0, "value out of range"},
        IntegerCase{"99999999999999999999", 0, "value out of range"},
        IntegerCase{"", 0, "invalid syntax"}, IntegerCase{"-", 0, "invalid syntax"},
        IntegerCase{"+", 0, "invalid syntax"}, IntegerCase{"DEBUG", 0, "invalid syntax"},
        IntegerCase{"08", 0, "invalid syntax"}, IntegerCase{"0x", 0, "invalid syntax"},
        IntegerCase{"0b2", 0, "invalid syntax"}, IntegerCase{"1_000", 0, "invalid syntax"},
        IntegerCase{"12 ", 0, "invalid syntax"}, IntegerCase{"--1", 0, "invalid syntax"},
        IntegerCase{"1.5", 0, "invalid syntax"}));

TEST(QuoteTest, QuotesOneLetter) {
  EXPECT_EQ(QuoteLetter("x"), "'x'");
  // The single quote is the delimiter and gets a backslash; the double quote below does not need
  // one.
  EXPECT_EQ(QuoteLetter("'"), "'\\''");
  EXPECT_EQ(QuoteLetter("\""), "'\"'");
  EXPECT_EQ(QuoteLetter("=x"), "'='");
  EXPECT_EQ(QuoteLetter("\t"), "'\\t'");
  // A letter is a whole character; a byte that starts none is escaped.
  EXPECT_EQ(QuoteLetter("\xc3\xa9v"), "'\xc3\xa9'");
  EXPECT_EQ(QuoteLetter("\xff"), "'\\xff'");
  // The two bytes c3 a9 form one character. On its own, c3 is an incomplete sequence and counts as
  // one byte, so the length is not zero.
  EXPECT_EQ(LetterLength("\xc3\xa9v"), 2u);
  EXPECT_EQ(LetterLength("\xc3"), 1u);
}

}  // namespace
}  // namespace tovrik::cli

/*
 * Checks that decoding one UTF-8 character yields its byte length and code point, or length 0 when
 * the bytes at the offset are not well formed.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tovrik::util {
namespace {

struct Utf8Case {
  std::string_view bytes;
  std::size_t length;  // 0: no well-formed character
  char32_t cp;
};

TEST(DecodeUtf8, LengthAndCodePoint) {
  // Worked by hand, e2 82 ac carries the payloads 2, 02 and 2c, and 0x2000 + 0x80 + 0x2c is
  // 0x20ac.
  const Utf8Case cases[] = {
      {"a", 1, U'a'},
      {"\xc3\xa9", 2, U'\u00e9'},
      {"\xe2\x82\xac", 3, U'\u20ac'},
      {"\xf0\x9f\x98\x80", 4, U'\U0001f600'},
      {"\xf4\x8f\xbf\xbf", 4, U'\U0010ffff'},
      {"\xc0\x80", 0, 0},          // overlong
      {"\xe0\x80\xaf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xe2\x82", 0, 0},          // cut short
      {"\xc3(", 0, 0},             // no continuation byte
      {"\x80", 0, 0},              // lone continuation byte
      {"\xff", 0, 0},
  };
  for (const Utf8Case& c : cases) {
    char32_t cp = 0;
    const std::string text(c.bytes);
    EXPECT_EQ(DecodeUtf8(text, 0, cp), c.length) << testing::PrintToString(text);
    // The code point is compared on success alone; for malformed bytes the test leaves its value
    // open.
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(text);
    }
  }
}

TEST(DecodeUtf8, DecodesAtAnOffset) {
  char32_t cp = 0;
  EXPECT_EQ(DecodeUtf8("ab\xc3\xa9", 2, cp), 2u);
  EXPECT_EQ(cp, U'\u00e9');
  EXPECT_EQ(DecodeUtf8("ab\xc3", 2, cp), 0u);
}

}  // namespace
}  // namespace tovrik::util

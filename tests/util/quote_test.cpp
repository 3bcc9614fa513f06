#include "util/quote.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace tovrik::util {
namespace {

TEST(QuoteTest, EscapesLikeTheErrorTextsNeed) {
  EXPECT_EQ(Quote("frob"), "\"frob\"");
  EXPECT_EQ(Quote(""), "\"\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("tab\there\nnl"), "\"tab\\there\\nnl\"");
  EXPECT_EQ(Quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // printable UTF-8 stays
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");               // invalid UTF-8
  EXPECT_EQ(Quote("\xc2\xa0"), "\"\\u00a0\"");         // no-break space
  EXPECT_EQ(Quote("'"), "\"'\"");
}

// Every character that is not a letter, mark, number, punctuation, symbol or
// the ASCII space is escaped: with \u below U+10000, with \U above.
TEST(QuoteTest, EscapesEveryCharacterThatIsNotPrintable) {
  const struct {
    char32_t c;
    std::string shown;
  } cases[] = {
      {U'\U000E0001', "\\U000e0001"},  // language tag
      {U'\U000E0041', "\\U000e0041"},  // tag latin capital letter a
      {U'\U0001D173', "\\U0001d173"},  // musical symbol begin beam
      {U'\U000110BD', "\\U000110bd"},  // Kaithi number sign
      {0x0378, "\\u0378"},             // unassigned
      {0xD7FF, "\\ud7ff"},             // unassigned
      {U'\U0010FFFF', "\\U0010ffff"},  // noncharacter
      {U'\U000F0000', "\\U000f0000"},  // private use
      {0xE000, "\\ue000"},             // private use
      {0x200B, "\\u200b"},             // zero width space
      {0xFEFF, "\\ufeff"},             // zero width no-break space
      {0x3000, "\\u3000"},             // ideographic space
      {0x2028, "\\u2028"},             // line separator
      {0x0085, "\\u0085"},             // next line
      {0x00AD, "\\u00ad"},             // soft hyphen
      {U'a', "a"},
      {U' ', " "},
      {0x00E9, "\xc3\xa9"},                 // letter
      {0x0301, "\xcc\x81"},                 // combining mark
      {0x0416, "\xd0\x96"},                 // Cyrillic letter
      {0x20AC, "\xe2\x82\xac"},             // currency symbol
      {0x4E00, "\xe4\xb8\x80"},             // CJK ideograph
      {0xD7FB, "\xed\x9f\xbb"},             // last Hangul jamo
      {U'\U0001F600', "\xf0\x9f\x98\x80"},  // emoji
      {U'\U00020000', "\xf0\xa0\x80\x80"},  // CJK extension B
      {U'\U000E0100', "\xf3\xa0\x84\x80"},  // variation selector, a mark
  };
  for (const auto& c : cases) {
    std::string text;
    AppendUtf8(text, c.c);
    EXPECT_EQ(Quote(text), "\"" + c.shown + "\"") << std::hex << static_cast<unsigned>(c.c);
  }
}

// Messages keep a value as it is unless it could drive the terminal: C0 and
// C1 controls, DEL and bytes that are no UTF-8.
TEST(QuoteTest, PrintableQuotesOnlyWhatCouldDriveTheTerminal) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"/etc/tovrik/tls", "/etc/tovrik/tls"},
      {"", ""},
      {"a b \"c\" caf\xc3\xa9", "a b \"c\" caf\xc3\xa9"},
      {"\xc2\xa0", "\xc2\xa0"},  // invisible, but no control
      {"e\x1b[31m", "\"e\\x1b[31m\""},
      {"bell\a", "\"bell\\a\""},
      {"del\x7f", "\"del\\x7f\""},
      {"csi\xc2\x9b", "\"csi\\u009b\""},
      {"bad\xff", "\"bad\\xff\""},
      {"line\nbreak", "\"line\\nbreak\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovrik::util

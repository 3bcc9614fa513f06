#include "util/quote.h"

#include <gtest/gtest.h>

#include <string>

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

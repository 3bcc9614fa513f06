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

}  // namespace
}  // namespace tovrik::util

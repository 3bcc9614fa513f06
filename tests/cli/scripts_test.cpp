/*
 * Checks that Fill puts the program name, function name, request command and description setting
 * into a script text and leaves other text alone.
 */
#include "cli/scripts.h"

#include <gtest/gtest.h>

#include "cli/framework.h"

namespace tovrik::cli {
namespace {

TEST(ScriptsTest, FillReplacesEachPlaceholderAndKeepsOtherText) {
  const std::string req(kCompleteCommand);
  struct Case {
    const char* text;
    bool descriptions;
    std::string want;
  };
  // The function name turns the dash of my-tool into an underscore. In "@@PROG@@" the inner
  // "@PROG@" is replaced and the outer signs stay.
  const Case cases[] = {
      {"", true, ""},
      {"no placeholder", true, "no placeholder"},
      {"@PROG@", true, "my-tool"},
      {"run @PROG@ @REQ@ now", true, "run my-tool " + req + " now"},
      {"_@FUNC@_complete", true, "_my_tool_complete"},
      {"d=@DESC@;", true, "d=1;"},
      {"d=@DESC@;", false, "d=0;"},
      {"a@b @@PROG@@ @PRO", true, "a@b @my-tool@ @PRO"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fill(c.text, "my-tool", c.descriptions), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tovrik::cli

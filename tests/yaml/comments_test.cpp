/*
 * Checks whether a YAML text is reported as holding a comment, with # signs placed both inside and
 * outside scalars and anchor names.
 */
#include "yaml/comments.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tovrik::yaml {
namespace {

struct CommentCase {
  std::string_view text;
  bool comments;
};

TEST(HoldsComments, FindsACommentOnlyOutsideTexts) {
  // The byte order mark and two-byte characters make byte and character offsets differ, which
  // exposes a scan that mixes them. The unterminated text counts as holding no comment.
  const CommentCase cases[] = {
      {"", false},
      {"a: 1\n", false},
      {"# first\na: 1\n", true},
      {"a: 1 # after\n", true},
      {"a:\n  - x\n  # between\n  - y\n", true},
      {"a: 1\n#", true},
      {"\xEF\xBB\xBF"
       "a: \"\xC3\xA9#\" # after\n",
       true},
      {"a: b#c\n", false},
      {"a: \"b #c\"\n", false},
      {"a: 'b #c'\n", false},
      {"a: |\n  b # c\n  # d\n", false},
      {"a: | # header\n  b\n", true},
      {"a: &x#y 1\nb: *x#y\n", false},
      {"a: [1, 2] # flow\n", true},
      {"a: \"\xC3\xA9\xC3\xA9 #\"\nb: 1\n", false},
      {"a: \"unterminated # text\n", false},
  };
  for (const CommentCase& c : cases) {
    EXPECT_EQ(HoldsComments(c.text), c.comments) << c.text;
  }
}

}  // namespace
}  // namespace tovrik::yaml

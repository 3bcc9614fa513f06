/*
 * Compares path joining and splitting with expected strings; the results follow from the text of
 * the parts alone.
 */
#include "util/paths.h"

#include <gtest/gtest.h>

namespace tovrik::util {
namespace {

// Empty parts add no slash, so a leading one leaves the path relative. A .. removes the name
// before it: in a, .., .., b the first cancels a, the second finds nothing and stays, giving ../b.
// Under / such a leftover is dropped.
TEST(JoinPath, CleansLexically) {
  EXPECT_EQ(JoinPath({}), "");
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"/etc/", "tovrik", "nodes.conf"}), "/etc/tovrik/nodes.conf");
  EXPECT_EQ(JoinPath({"", "tovrik", "nodes.conf"}), "tovrik/nodes.conf");
  EXPECT_EQ(JoinPath({"@SYSCONFDIR@", "tovrik"}), "@SYSCONFDIR@/tovrik");
  EXPECT_EQ(JoinPath({"a//b/", "/c//"}), "a/b/c");
  EXPECT_EQ(JoinPath({"./a/./b", "."}), "a/b");
  EXPECT_EQ(JoinPath({"/a/b", "..", "c"}), "/a/c");
  EXPECT_EQ(JoinPath({"/", "..", "x"}), "/x");
  EXPECT_EQ(JoinPath({"/a/../../b"}), "/b");
  EXPECT_EQ(JoinPath({"..", "x"}), "../x");
  EXPECT_EQ(JoinPath({"a", "..", "..", "b"}), "../b");
  EXPECT_EQ(JoinPath({"../..", "x/../y"}), "../../y");
  EXPECT_EQ(JoinPath({"a", ".."}), ".");
  EXPECT_EQ(JoinPath({"/"}), "/");
  EXPECT_EQ(JoinPath({"//", "/"}), "/");
  EXPECT_EQ(JoinPath({"a..", "..b"}), "a../..b");
}

TEST(SplitPath, DirNameAndBaseName) {
  EXPECT_EQ(DirName("/etc/tovrik/tovrik.conf"), "/etc/tovrik");
  EXPECT_EQ(DirName("/tovrik.conf"), "/");
  EXPECT_EQ(DirName("tovrik.conf"), ".");
  EXPECT_EQ(BaseName("/etc/tovrik/tovrik.conf"), "tovrik.conf");
  EXPECT_EQ(BaseName("tovrik.conf"), "tovrik.conf");
  EXPECT_EQ(ChildPath("/", "x"), "/x");
  // ChildPath joins without cleaning, so the .. stays.
  EXPECT_EQ(ChildPath("a/", "../x"), "a/../x");
}

}  // namespace
}  // namespace tovrik::util

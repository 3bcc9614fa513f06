/*
 * Checks that a Function can be empty, wrap a plain function or a lambda, and own its target:
 * copying duplicates the captured state, moving hands it over, and destruction releases it.
 */
#include "cli/function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace tovrik::cli {
namespace {

std::string Twice(const std::string& s) { return s + s; }

TEST(Function, HoldsFunctionsAndLambdasWithTheirOwnState) {
  Function<std::string(const std::string&)> empty;
  EXPECT_FALSE(empty);
  EXPECT_FALSE((Function<int()>(nullptr)));

  Function<std::string(const std::string&)> twice = Twice;
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice("ab"), "abab");

  int calls = 0;
  Function<int()> counter = [calls]() mutable { return ++calls; };
  EXPECT_EQ(counter(), 1);
  Function<int()> copy = counter;  // a copy of the state, not a share of it
  EXPECT_EQ(copy(), 2);
  EXPECT_EQ(counter(), 2);
  Function<int()> moved = std::move(counter);
  EXPECT_FALSE(counter);  // NOLINT(bugprone-use-after-move): moved from is empty
  EXPECT_EQ(moved(), 3);
  // Assignment replaces the state copy already had (2) with that of moved (3), so the next call
  // gives 4.
  copy = moved;
  EXPECT_EQ(copy(), 4);
}

TEST(Function, ReleasesWhatItHolds) {
  auto owned = std::make_shared<int>(7);
  {
    Function<int()> read = [owned] { return *owned; };
    Function<int()> copy = read;
    // One reference each for owned, the capture in read and the capture in copy.
    EXPECT_EQ(owned.use_count(), 3);
    EXPECT_EQ(copy(), 7);
  }
  EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace tovrik::cli

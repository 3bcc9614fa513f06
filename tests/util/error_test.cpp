/*
 * Exercises errors that carry a cause, and the Result and Status types that hold them. Wrapped
 * builds a two-level error and ExpectWrapped checks its messages, code and cause. The tests send
 * such an error through copies, moves and assignments and then repeat the check, so a cause lost
 * on the way shows up.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace tovrik::util {
namespace {

// A wrapped error with an errno behind it: "write tovrik.conf: open ...".
Error Wrapped() {
  return Error::Wrap("write tovrik.conf", Error::System("open", "/etc/x", EACCES));
}

void ExpectWrapped(const Error& e) {
  EXPECT_EQ(e.message(), "write tovrik.conf: open /etc/x: permission denied");
  EXPECT_EQ(e.code(), EACCES);
  // Leaves the helper on failure, since the lines below dereference the cause; the calling test
  // still goes on.
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "open /etc/x: permission denied");
  EXPECT_EQ(e.cause()->cause(), nullptr);
}

TEST(Error, CopiesAndMovesKeepTheCause) {
  Error copy = [] {
    Error original = Wrapped();
    // The copy must keep its cause alive by itself, because original is destroyed when the lambda
    // returns.
    return Error(original);  // outlives the original
  }();
  ExpectWrapped(copy);
  Error assigned("other");
  assigned = copy;
  ExpectWrapped(assigned);
  Error moved(std::move(copy));
  ExpectWrapped(moved);
  assigned = Error("replaced");
  EXPECT_EQ(assigned.cause(), nullptr);
  assigned = std::move(moved);
  ExpectWrapped(assigned);
}

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> value = std::string("tovrik");
  Result<std::string> failed = Wrapped();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "tovrik");
  EXPECT_EQ(value->size(), 6u);
  ASSERT_FALSE(failed.ok());
  ExpectWrapped(failed.error());
  // Assignment between the two alternatives, both ways.
  Result<std::string> swapped = value;
  swapped = failed;
  ASSERT_FALSE(swapped.ok());
  ExpectWrapped(swapped.error());
  swapped = value;
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(*swapped, "tovrik");
}

TEST(Result, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
  Result<std::unique_ptr<int>> taken = std::move(made);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(**taken, 7);
  // Replaces a held pointer with an error, so move assignment has to switch alternatives.
  taken = Result<std::unique_ptr<int>>(Error("gone"));
  EXPECT_EQ(taken.error().message(), "gone");
}

TEST(Status, OkOrAnErrorThatCopiesKeep) {
  EXPECT_TRUE(Ok().ok());
  Status failed = Wrapped();
  Status copy = failed;
  // Overwriting failed must leave the error in the copy intact.
  failed = Ok();
  EXPECT_TRUE(failed.ok());
  ASSERT_FALSE(copy.ok());
  ExpectWrapped(copy.error());
  Status moved = std::move(copy);
  ExpectWrapped(moved.error());
}

}  // namespace
}  // namespace tovrik::util

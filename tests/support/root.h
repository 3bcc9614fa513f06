#pragma once

// Tests that give files other owners or drop to the unprivileged user need
// root; elsewhere they are skipped, all with the same message.

#include <gtest/gtest.h>
#include <unistd.h>

namespace tovrik::testutil {

inline constexpr char kNeedsRoot[] =
    "needs root (to give files other owners or to run as another user)";

}  // namespace tovrik::testutil

/// Skips the running test, from its body or its SetUp, unless it runs as root.
#define TOVRIK_SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << ::tovrik::testutil::kNeedsRoot

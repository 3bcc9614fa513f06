/*
 * Swaps descriptor 1 for a memory file and back, flushing stdio before each switch so that
 * buffered text lands where it was meant to; saved_ at -1 makes a second Restore do nothing.
 */
#include "support/stdout_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace tovrik::testutil {

StdoutCapture::StdoutCapture() : saved_(dup(STDOUT_FILENO)) {
  std::fflush(stdout);
  EXPECT_GE(saved_, 0);
  dup2(file_.fd(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { Restore(); }

std::string StdoutCapture::Take() {
  Restore();
  return file_.Text();
}

void StdoutCapture::Restore() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
}

}  // namespace tovrik::testutil

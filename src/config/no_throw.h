#pragma once

// The configuration hands back errors, never exceptions: its entry points
// run their work through NoThrow, which turns what the standard library
// throws (running out of memory above all) into an error.

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "util/error.h"

namespace tovrik::config {

/// Calls work, which gives a Status or a Result. Running out of memory gives
/// outOfMemory(); any other exception an error with its text.
template <typename Work, typename OutOfMemory>
auto NoThrow(Work&& work, OutOfMemory&& outOfMemory) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return std::forward<OutOfMemory>(outOfMemory)();
  } catch (const std::exception& e) {
    return util::Error(e.what());
  }
}

}  // namespace tovrik::config

#pragma once

// The logger's table of named levels (tklog.h's SetLevelName).

#include <string>
#include <vector>

#include "tklog/tklog.h"

namespace tovrik::tklog::detail {

/// The level table: ascending numbers and the name at each position.
/// Exposed for tests, which save and restore it around registrations.
extern std::vector<Level> levelNums;
extern std::vector<std::string> levelNames;

}  // namespace tovrik::tklog::detail

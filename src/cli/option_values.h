#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace tovrik::cli {

/// "1", "t", "T", "true", "TRUE", "True" and "0", "f", "F", "false", "FALSE",
/// "False"; anything else fails with "invalid syntax".
util::Result<bool> ParseSwitch(std::string_view text);

/// A signed 64-bit integer with an optional sign, in decimal or with a "0x",
/// "0o" or "0b" prefix (either case), a leading "0" meaning octal. Fails with
/// "invalid syntax" or "value out of range".
util::Result<std::int64_t> ParseInteger(std::string_view text);

}  // namespace tovrik::cli

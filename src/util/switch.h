#pragma once

#include <optional>

namespace tovrik::util {

/// A switch that may be absent, read as off when absent.
inline bool IsOn(const std::optional<bool>& p) { return p.value_or(false); }

}  // namespace tovrik::util

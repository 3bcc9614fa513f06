#pragma once

namespace tovrik::system {

/// How many symbolic links one path may pass through, as the kernel allows.
inline constexpr int kMaxLinks = 40;

}  // namespace tovrik::system

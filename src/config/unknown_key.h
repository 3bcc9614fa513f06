#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrik::config {

/// A key of the file that names no field, where it stands: "tovirk", or a
/// nested one "tovrik.bogus", "image mounts[2].sorce", its keys as they are
/// (a message quotes the whole path). The keys of a mapping field (the iPXE
/// table) are data, not unknown keys.
struct UnknownKey {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string path;
  bool operator==(const UnknownKey&) const = default;
};

/// The unknown keys a read found. They are what the read noted about the
/// file, no part of the record's value: any two compare equal.
struct UnknownKeys {
  std::vector<UnknownKey> keys;
  bool operator==(const UnknownKeys&) const { return true; }
};

}  // namespace tovrik::config

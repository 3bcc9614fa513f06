#pragma once

#include <optional>
#include <string>

#include "config/fields.h"
#include "util/switch.h"

namespace tovrik::config {

/// One image mount.
struct MountEntry {
  using Self = MountEntry;
  std::string Source;
  std::string Dest;
  std::optional<bool> ReadOnlyP;
  std::string Options;
  std::optional<bool> CopyP;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(Source, "source", kNever, kNoDefault),
        TOVRIK_FIELD(Dest, "dest", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(ReadOnlyP, "readonly", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Options, "options", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(CopyP, "copy", kWhenEmpty, kNoDefault),
    };
  }

  bool ReadOnly() const { return util::IsOn(ReadOnlyP); }
  bool Copy() const { return util::IsOn(CopyP); }
  bool operator==(const MountEntry&) const = default;
};

}  // namespace tovrik::config

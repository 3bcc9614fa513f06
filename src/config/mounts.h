/*
 * Holds one image mount as a plain record, with a compile-time tuple that pairs each member with
 * its configuration key.
 */
#pragma once

#include <optional>
#include <string>

#include "config/field.h"
#include "util/util.h"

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
    // A tuple lets the entries differ in type, which an array would not.
    return std::tuple{
        TOVRIK_FIELD(Source, "source", kNever, kNoDefault),
        TOVRIK_FIELD(Dest, "dest", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(ReadOnlyP, "readonly", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Options, "options", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(CopyP, "copy", kWhenEmpty, kNoDefault),
    };
  }

  bool ReadOnly() const { return util::BoolP(ReadOnlyP); }
  bool Copy() const { return util::BoolP(CopyP); }
  // Compares member by member, so an unset switch and one set to false are unequal.
  bool operator==(const MountEntry&) const = default;
};

}  // namespace tovrik::config

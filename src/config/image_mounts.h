/*
 * Holds one image mount as a plain record, where Fields ties each member to its configuration key,
 * Docs describes the same keys, and the two optional switches are read through accessors.
 */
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
  // Optional, so a key that was left out stays distinct from an explicit false; operator== tells
  // the two apart as well.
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

  // Has the same keys in the same order as Fields, so a new key needs an entry in both.
  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"source", "The file or folder on the controller.", ""},
        FieldDoc{"dest", "Where it is mounted in the image.", ""},
        FieldDoc{"readonly", "Whether it is mounted read-only.", ""},
        FieldDoc{"options", "The mount options.", ""},
        FieldDoc{"copy", "Whether it is copied into the image instead of mounted.", ""},
    };
  }

  bool ReadOnly() const { return util::IsOn(ReadOnlyP); }
  bool Copy() const { return util::IsOn(CopyP); }
  bool operator==(const MountEntry&) const = default;
};

}  // namespace tovrik::config

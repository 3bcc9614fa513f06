/*
 * Describes the NFS service as two plain records, one for the section and one for each exported
 * folder in its list. Both carry a Fields table that binds members to keys and default texts, and
 * a Docs table with the description of each key.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/fields.h"
#include "util/switch.h"

namespace tovrik::config {

/// One NFS export.
struct NFSExportConf {
  using Self = NFSExportConf;
  std::string Path;
  std::string ExportOptions;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(Path, "path", kNever, "/dev/null"),
        TOVRIK_FIELD(ExportOptions, "export options", kWhenEmpty, "rw,sync,no_subtree_check"),
    };
  }

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"path", "The folder exported.", ""},
        FieldDoc{"export options",
                 "The export options of that folder. An entry of the file without it has none.",
                 ""},
    };
  }

  bool operator==(const NFSExportConf&) const = default;
};

/// The NFS section.
struct NFSConf {
  using Self = NFSConf;
  // Unset in a newly constructed record; the "true" in Fields is only a text until defaults are
  // applied.
  std::optional<bool> EnabledP;
  std::vector<NFSExportConf> ExportsExtended;
  std::string SystemdName;

  static constexpr auto Fields() {
    // Defaults are given as text even for members that are not strings, such as "[]" for the list
    // of exports.
    return std::array{
        TOVRIK_FIELD(EnabledP, "enabled", kWhenEmpty, "true"),
        TOVRIK_FIELD(ExportsExtended, "export paths", kWhenEmpty, "[]"),
        TOVRIK_FIELD(SystemdName, "systemd name", kWhenEmpty, "nfsd"),
    };
  }

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"enabled", "Whether the NFS service is on.", ""},
        FieldDoc{"export paths", "The folders exported to the nodes, one entry each.", ""},
        FieldDoc{"systemd name", "The NFS server's systemd unit.", ""},
    };
  }

  bool Enabled() const { return util::IsOn(EnabledP); }
  // The exports compare in order, so the same folders listed differently make two sections
  // unequal.
  bool operator==(const NFSConf&) const = default;
};

}  // namespace tovrik::config

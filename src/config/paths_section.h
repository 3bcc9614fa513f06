/*
 * Gathers the folders the program works with into one record of strings. Fields binds each string
 * to its key and to a default constant, and Docs describes the same keys for the reader of the
 * configuration. The strings start out empty and hold a usable path only after the defaults or a
 * configuration file have filled them. Further paths are offered as const methods beside the
 * stored ones.
 */
#pragma once

#include <string>

#include "config/build_paths.h"
#include "config/fields.h"

namespace tovrik::config {

/// The paths section. The placeholder defaults are the values themselves.
struct BuildConfig {
  using Self = BuildConfig;
  std::string Bindir;
  std::string Sysconfdir;
  std::string Localstatedir;
  std::string Cachedir;
  std::string Ipxesource;
  std::string Srvdir;
  std::string Firewallddir;
  std::string Systemddir;
  std::string Datadir;
  std::string DLOverlaydir;
  std::string DLChrootdir;
  std::string DLProvisiondir;
  std::string DLClientdir;

  static constexpr auto Fields() {
    // The array takes its length from this list, so a new entry needs no count changed, but all
    // entries must have one type. The defaults are named constants, so a different default folder
    // is not set in this table.
    return std::array{
        TOVRIK_FIELD(Bindir, "bindir", kWhenEmpty, kDefaultBindir),
        TOVRIK_FIELD(Sysconfdir, "sysconfdir", kWhenEmpty, kDefaultSysconfdir),
        TOVRIK_FIELD(Localstatedir, "localstatedir", kWhenEmpty, kDefaultLocalstatedir),
        TOVRIK_FIELD(Cachedir, "cachedir", kWhenEmpty, kDefaultCachedir),
        TOVRIK_FIELD(Ipxesource, "ipxesource", kWhenEmpty, kDefaultIpxesource),
        TOVRIK_FIELD(Srvdir, "srvdir", kWhenEmpty, kDefaultSrvdir),
        TOVRIK_FIELD(Firewallddir, "firewallddir", kWhenEmpty, kDefaultFirewallddir),
        TOVRIK_FIELD(Systemddir, "systemddir", kWhenEmpty, kDefaultSystemddir),
        TOVRIK_FIELD(Datadir, "datadir", kWhenEmpty, kDefaultDatadir),
        TOVRIK_FIELD(DLOverlaydir, "dloverlaydir", kWhenEmpty, kDefaultDLOverlaydir),
        TOVRIK_FIELD(DLChrootdir, "dlchrootdir", kWhenEmpty, kDefaultDLChrootdir),
        TOVRIK_FIELD(DLProvisiondir, "dlprovisiondir", kWhenEmpty, kDefaultDLProvisiondir),
        TOVRIK_FIELD(DLClientdir, "dlclientdir", kWhenEmpty, kDefaultDLClientdir),
    };
  }

  static constexpr auto Docs() {
    // Keys repeat those of Fields in the same order; keep the two lists in step when adding or
    // renaming a folder. The last text of an entry names a related command and is empty where
    // there is none.
    return std::array{
        FieldDoc{"bindir", "The folder of the system's programs.", ""},
        FieldDoc{"sysconfdir",
                 "The configuration folder; its *tovrik/tls* is the server's TLS key store.",
                 "config --all"},
        FieldDoc{"localstatedir", "The folder of state kept between runs.", ""},
        FieldDoc{
            "cachedir",
            "The cache folder; its *tovrik* is the OCI blob cache that `tovrik clean` empties.",
            "clean"},
        FieldDoc{"ipxesource", "The folder the iPXE boot files are taken from.", ""},
        FieldDoc{"srvdir", "The folder of the data the controller serves.", ""},
        FieldDoc{"firewallddir", "The folder of firewalld's service definitions.", ""},
        FieldDoc{"systemddir", "The folder of systemd unit files.", ""},
        FieldDoc{
            "datadir",
            "The folder of read-only data; its *tovrik/overlays* holds the distribution overlays.",
            ""},
        FieldDoc{"dloverlaydir", "The folder of the site's overlays.", ""},
        FieldDoc{"dlchrootdir", "The folder of the node images' chroots.", ""},
        FieldDoc{"dlprovisiondir", "The folder of the files provisioned to nodes.", ""},
        FieldDoc{"dlclientdir", "The folder of the node client's files.", ""},
    };
  }

  // These paths are not members of the record, so they have no key in Fields and cannot be set on
  // their own in the configuration.
  std::string NodesConf() const;
  std::string AuthenticationConf() const;
  std::string OciBlobCachedir() const;
  std::string SiteOverlaydir() const;
  std::string DistributionOverlaydir() const;
  std::string OverlayProvisiondir() const;

  // Compares the stored strings as text, without resolving paths: "/srv" and "/srv/" count as
  // different.
  bool operator==(const BuildConfig&) const = default;
};

}  // namespace tovrik::config

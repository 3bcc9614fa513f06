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

  std::string NodesConf() const;
  std::string AuthenticationConf() const;
  std::string OciBlobCachedir() const;
  std::string SiteOverlaydir() const;
  std::string DistributionOverlaydir() const;
  std::string OverlayProvisiondir() const;

  bool operator==(const BuildConfig&) const = default;
};

}  // namespace tovrik::config

#pragma once

#include <string>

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
        TOVRIK_FIELD(Bindir, "bindir", kWhenEmpty, "@BINDIR@"),
        TOVRIK_FIELD(Sysconfdir, "sysconfdir", kWhenEmpty, "@SYSCONFDIR@"),
        TOVRIK_FIELD(Localstatedir, "localstatedir", kWhenEmpty, "@LOCALSTATEDIR@"),
        TOVRIK_FIELD(Cachedir, "cachedir", kWhenEmpty, "@CACHEDIR@"),
        TOVRIK_FIELD(Ipxesource, "ipxesource", kWhenEmpty, "@IPXESOURCE@"),
        TOVRIK_FIELD(Srvdir, "srvdir", kWhenEmpty, "@SRVDIR@"),
        TOVRIK_FIELD(Firewallddir, "firewallddir", kWhenEmpty, "@FIREWALLDDIR@"),
        TOVRIK_FIELD(Systemddir, "systemddir", kWhenEmpty, "@SYSTEMDDIR@"),
        TOVRIK_FIELD(Datadir, "datadir", kWhenEmpty, "@DATADIR@"),
        TOVRIK_FIELD(DLOverlaydir, "dloverlaydir", kWhenEmpty, "@DLOVERLAYDIR@"),
        TOVRIK_FIELD(DLChrootdir, "dlchrootdir", kWhenEmpty, "@DLCHROOTDIR@"),
        TOVRIK_FIELD(DLProvisiondir, "dlprovisiondir", kWhenEmpty, "@DLPROVISIONDIR@"),
        TOVRIK_FIELD(DLClientdir, "dlclientdir", kWhenEmpty, "@DLCLIENTDIR@"),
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

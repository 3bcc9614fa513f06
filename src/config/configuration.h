#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/api_section.h"
#include "config/dhcp_section.h"
#include "config/dnsmasq_section.h"
#include "config/fields.h"
#include "config/image_mounts.h"
#include "config/nfs_section.h"
#include "config/paths_section.h"
#include "config/text_table.h"
#include "config/unknown_key.h"
#include "util/error.h"
#include "util/switch.h"

namespace tovrik::config {

struct HostNetwork;

/// The file a record was read from, held open for the write-back
/// (config/source_file.h).
struct SourceFile;

/// A record's hold on its source file. It is no part of the record's value:
/// any two compare equal.
struct SourceHold {
  std::shared_ptr<const SourceFile> file;
  bool operator==(const SourceHold&) const { return true; }
};

/// The server section.
struct TovrikConf {
  using Self = TovrikConf;
  std::int64_t Port = 0;
  std::int64_t TLSPort = 0;
  std::optional<bool> SecureP;
  std::optional<bool> TLSEnabledP;
  std::int64_t UpdateInterval = 0;
  std::optional<bool> AutobuildOverlaysP;
  std::optional<bool> EnableHostOverlayP;
  std::optional<bool> GrubBootP;
  std::string SystemdName;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(Port, "port", kWhenEmpty, "9873"),
        TOVRIK_FIELD(TLSPort, "tls port", kWhenEmpty, "9874"),
        TOVRIK_FIELD(SecureP, "secure", kWhenEmpty, "true"),
        TOVRIK_FIELD(TLSEnabledP, "tls", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(UpdateInterval, "update interval", kWhenEmpty, "60"),
        TOVRIK_FIELD(AutobuildOverlaysP, "autobuild overlays", kWhenEmpty, "true"),
        TOVRIK_FIELD(EnableHostOverlayP, "host overlay", kWhenEmpty, "true"),
        TOVRIK_FIELD(GrubBootP, "grubboot", kWhenEmpty, "false"),
        TOVRIK_FIELD(SystemdName, "systemd name", kWhenEmpty, kNoDefault),
    };
  }

  bool Secure() const { return util::IsOn(SecureP); }
  bool TLSEnabled() const { return util::IsOn(TLSEnabledP); }
  bool AutobuildOverlays() const { return util::IsOn(AutobuildOverlaysP); }
  bool EnableHostOverlay() const { return util::IsOn(EnableHostOverlayP); }
  bool GrubBoot() const { return util::IsOn(GrubBootP); }
  bool operator==(const TovrikConf&) const = default;
};

/// The TFTP section. IpxeBinaries maps a client architecture ("00:07") to
/// its iPXE boot file.
struct TFTPConf {
  using Self = TFTPConf;
  std::optional<bool> EnabledP;
  std::string TftpRoot;
  std::string SystemdName;
  TextTable IpxeBinaries;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(EnabledP, "enabled", kNever, "true"),
        TOVRIK_FIELD(TftpRoot, "tftproot", kWhenEmpty, kDefaultTftpRoot),
        TOVRIK_FIELD(SystemdName, "systemd name", kWhenEmpty, "tftp"),
        TOVRIK_FIELD(IpxeBinaries, "ipxe", kWhenEmpty,
                     R"({"00:09": "ipxe-snponly-x86_64.efi", "00:00": "undionly.kpxe",)"
                     R"( "00:0B": "arm64-efi/snponly.efi", "00:07": "ipxe-snponly-x86_64.efi"})"),
    };
  }

  bool Enabled() const { return util::IsOn(EnabledP); }
  bool operator==(const TFTPConf&) const = default;
};

/// The SSH section.
struct SSHConf {
  using Self = SSHConf;
  std::vector<std::string> KeyTypes;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(KeyTypes, "key types", kWhenEmpty, R"(["ed25519", "ecdsa", "rsa", "dsa"])"),
    };
  }

  bool operator==(const SSHConf&) const = default;
};

/// The whole configuration: the root mapping of the configuration file.
class TovrikYaml {
 public:
  using Self = TovrikYaml;
  std::string Comment;
  std::string Ipaddr;
  std::string Netmask;
  std::string Network;
  std::string Fqdn;
  std::string Ipaddr6;
  std::string PrefixLen6;
  std::optional<TovrikConf> Tovrik;
  std::optional<APIConf> API;
  std::optional<DNSMASQConf> DNSMASQ;
  std::optional<DHCPConf> DHCP;
  std::optional<TFTPConf> TFTP;
  std::optional<NFSConf> NFS;
  std::optional<SSHConf> SSH;
  std::vector<MountEntry> MountsImage;
  std::optional<BuildConfig> Paths;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(Comment, "comment", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Ipaddr, "ipaddr", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Netmask, "netmask", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Network, "network", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Fqdn, "fqdn", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Ipaddr6, "ipaddr6", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(PrefixLen6, "prefixlen6", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Tovrik, "tovrik", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(API, "api", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(DNSMASQ, "dnsmasq", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(DHCP, "dhcp", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(TFTP, "tftp", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(NFS, "nfs", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(SSH, "ssh", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(MountsImage, "image mounts", kWhenEmpty,
                     R"([{"source": "/etc/resolv.conf", "dest": "/etc/resolv.conf"}])"),
        TOVRIK_FIELD(Paths, "paths", kWhenEmpty, kNoDefault),
    };
  }

  /// Records the path, reads the whole file and parses it.
  util::Status Read(const std::string& confFileName, bool autodetect);
  /// Decodes YAML data onto the record, then splits, completes and
  /// normalises the network settings.
  util::Status Parse(std::string_view data, bool autodetect);

  /// The YAML text of the whole record.
  util::Result<std::string> Dump() const;
  /// Writes the text of Dump to configFile, replacing it safely.
  util::Status PersistToFile(const std::string& configFile) const;

  /// The steps of Parse after decoding: splits an IPv4 address given as
  /// CIDR text, completes what is still missing from the host's facts (none:
  /// no autodetection), normalises the IPv6 pair.
  void CompleteNetwork(const HostNetwork* host);

  std::string IpCIDR() const;
  std::string IpCIDR6() const;
  std::string NetworkCIDR() const;
  std::string NetworkCIDR6() const;
  std::string Network6() const;

  /// The keys of the file read that name no field, in the order of the file.
  const std::vector<UnknownKey>& UnknownKeys() const { return unknownKeys_.keys; }

  bool InitializedFromFile() const { return !tovrikconf_.empty(); }
  const std::string& GetTovrikConf() const { return tovrikconf_; }
  bool Autodetected() const { return autodetected_; }

  /// True when every field, the private ones included, is empty.
  bool IsEmpty() const;

  bool operator==(const TovrikYaml&) const = default;

 private:
  friend TovrikYaml* New();
  // Parse, which may throw when memory runs out. With release set, frees
  // that string (the text data views) once the text is read into a tree.
  util::Status parseMayThrow(std::string_view data, bool autodetect,
                             std::string* release = nullptr);

  // The write-back of PersistToFile when configFile is the path read from.
  util::Status persistToSource(const SourceFile& source, std::string_view text) const;

  std::string tovrikconf_;     // the path the record was read from
  bool autodetected_ = false;  // autodetection filled in a network setting
  config::UnknownKeys unknownKeys_;

  SourceHold source_;  // the file read, while Read holds it
};

/// The process-wide configuration file path; initially /etc/tovrik/tovrik.conf.
extern std::string ConfigFile;

/// Resets the process-wide record, attaches every section and applies the
/// defaults. Stops the program when a default text is malformed.
TovrikYaml* New();
/// The process-wide record, built on first use.
TovrikYaml* Get();

}  // namespace tovrik::config

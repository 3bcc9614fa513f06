#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/api_section.h"
#include "config/defaults.h"
#include "config/dhcp_section.h"
#include "config/dnsmasq_section.h"
#include "config/fields.h"
#include "config/image_mounts.h"
#include "config/nfs_section.h"
#include "config/paths_section.h"
#include "config/source_hold.h"
#include "config/text_table.h"
#include "config/unknown_key.h"
#include "util/error.h"
#include "util/switch.h"

namespace tovrik::config {

struct HostNetwork;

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

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"port", "The port of the controller's server.", ""},
        FieldDoc{"tls port", "The port of the controller's server with TLS.", ""},
        FieldDoc{"secure", "Whether the server requires secure requests.", ""},
        FieldDoc{"tls",
                 "Switches the server's TLS key store on: `tovrik config --all` then creates a key "
                 "and a "
                 "self-signed certificate in *sysconfdir*/tovrik/tls when a file of it is missing.",
                 "config --all"},
        FieldDoc{"update interval", "The interval of the server's updates, in seconds.", ""},
        FieldDoc{"autobuild overlays", "Whether the server builds overlays by itself.", ""},
        FieldDoc{"host overlay", "Whether the host overlay is used.", ""},
        FieldDoc{"grubboot", "Whether nodes boot through GRUB.", ""},
        FieldDoc{
            "systemd name",
            "The server's systemd unit. `tovrik config --all` restarts and then enables it through "
            "systemctl; left out, it only warns. It must not begin with *-* or hold blanks or "
            "control characters.",
            "config --all"},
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

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{
            "enabled",
            "Whether the TFTP service is on; written back as null when the file gives it as null.",
            ""},
        FieldDoc{"tftproot", "The root folder of the TFTP server.", ""},
        FieldDoc{"systemd name", "The TFTP server's systemd unit.", ""},
        FieldDoc{
            "ipxe",
            "The iPXE boot file by client architecture, written as two hexadecimal bytes apart at "
            "a colon (*00:07*). A mapping given in the file replaces the default entries whole.",
            ""},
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

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"key types", "The SSH key types, in order.", ""},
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

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{
            "comment",
            "A free text about this configuration; a text of several lines is written back as a "
            "block.",
            ""},
        FieldDoc{
            "ipaddr",
            "The controller's IPv4 address. Left out, it is detected: the local address of the "
            "host's route to 192.0.2.1. It may be given in CIDR form (10.0.0.5/24): the address "
            "is kept, and `netmask` and `network`, when left out, are taken from the prefix. It "
            "goes "
            "into the server's certificate.",
            "config, config --all"},
        FieldDoc{"netmask",
                 "The netmask of `ipaddr`, written as an address (255.255.255.0). Left out, it is "
                 "detected from the network interface that is up and holds `ipaddr`.",
                 "config"},
        FieldDoc{
            "network",
            "The network of `ipaddr`, written as an address (10.0.0.0). Left out, it is worked out "
            "from `ipaddr` and `netmask`.",
            "config"},
        FieldDoc{
            "fqdn",
            "The controller's fully qualified host name. It goes into the server's certificate "
            "beside the name *tovrik* and must be a DNS name: letters, digits and hyphens in "
            "labels "
            "of at most 63 characters apart at dots.",
            "config --all"},
        FieldDoc{
            "ipaddr6",
            "The controller's IPv6 address; written back in its canonical form. Given in CIDR "
            "form (fd00::5/64), its prefix length replaces `prefixlen6`. It goes into the server's "
            "certificate.",
            "config --all"},
        FieldDoc{"prefixlen6",
                 "The prefix length of `ipaddr6`, in decimal; written back without sign or leading "
                 "zeros.",
                 ""},
        FieldDoc{"tovrik", "The section of the controller's server.", "config --all"},
        FieldDoc{"api", "The section of the controller's API.", ""},
        FieldDoc{
            "dnsmasq",
            "The section of dnsmasq: the same keys and defaults as the `dhcp` section. No command "
            "reads it; the file carries it.",
            ""},
        FieldDoc{"dhcp", "The section of the DHCP service.", "config dhcp"},
        FieldDoc{"tftp", "The section of the TFTP service that boots the nodes.", ""},
        FieldDoc{"nfs", "The section of the NFS service and its exports.", ""},
        FieldDoc{"ssh", "The section of SSH keys.", ""},
        FieldDoc{"image mounts",
                 "The files mounted into node images, one entry each; a list given in the file "
                 "replaces the default list whole.",
                 ""},
        FieldDoc{
            "paths",
            "The folders of this installation, built in when the tool was built; set one only to "
            "move it.",
            "config --all, clean"},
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
  /// PersistToFile to the file the record was read from.
  util::Status WriteBack() const;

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

  /// Why other users could have chosen what the file read says ("other
  /// users can write the configuration file: unsafe file F: why"), or empty
  /// when they could not or no file was read. Steps that act as root on the
  /// record refuse such a file.
  std::string Untrusted() const;

  bool InitializedFromFile() const { return !tovrikconf_.empty(); }
  const std::string& GetTovrikConf() const { return tovrikconf_; }
  bool Autodetected() const { return autodetected_; }

  /// True when every field, the private ones included, is empty.
  bool IsEmpty() const;

  bool operator==(const TovrikYaml&) const = default;

 private:
  friend TovrikYaml* New();
  friend TovrikYaml* GetForRead();
  // Read, but for the defaults it leaves to be applied.
  util::Status readFile(const std::string& confFileName, bool autodetect);
  // Applies the defaults that waited for the file read.
  void applyDeferredDefaults();
  // Parse, which may throw when memory runs out. With release set, frees
  // that string (the text data views) once the text is read into a tree.
  util::Status parseMayThrow(std::string_view data, bool autodetect,
                             std::string* release = nullptr);
  // The decoding part of parseMayThrow.
  util::Status decodeMayThrow(std::string_view data, std::string* release);

  // The write-back of PersistToFile when configFile is the path read from.
  util::Status persistToSource(const SourceFile& source, std::string_view text) const;

  std::string tovrikconf_;     // the path the record was read from
  bool autodetected_ = false;  // autodetection filled in a network setting
  config::UnknownKeys unknownKeys_;

  SourceHold source_;  // the file read, while Read holds it

  // The length of the text last parsed: Dump sizes its buffer by it, as the
  // text written back is about as long. No part of the record's value.
  struct ParsedLength {
    std::size_t bytes = 0;
    bool operator==(const ParsedLength&) const { return true; }
  } parsedLength_;

  // The defaults of lists and mappings that wait for the file (GetForRead):
  // applied once it is read, where it left them. No part of the record's value.
  struct Deferred {
    DeferredDefaults fields;
    bool operator==(const Deferred&) const { return true; }
  } deferred_;
};

/// The process-wide configuration file path; initially /etc/tovrik/tovrik.conf.
extern std::string ConfigFile;

/// Resets the process-wide record, attaches every section and applies the
/// defaults. Stops the program when a default text is malformed.
TovrikYaml* New();
/// The process-wide record, built on first use.
TovrikYaml* Get();
/// Get, for a Read to follow: built here, the record gets the defaults of
/// its lists and mappings from that Read, once the file is read, where the
/// file leaves them as the defaults would have; the record then is as Get
/// and Read would make it.
TovrikYaml* GetForRead();

}  // namespace tovrik::config

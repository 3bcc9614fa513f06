#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/field.h"
#include "util/error.h"
#include "util/util.h"

namespace tovrik::config {

/// A network as address and mask, each 4 bytes (IPv4) or 16 bytes (IPv6).
struct Network {
  std::vector<std::uint8_t> IP;
  std::vector<std::uint8_t> Mask;
  bool operator==(const Network&) const = default;
};

/// A subnet stored from CIDR text: the network address (host bits cleared)
/// and the prefix mask; an IPv4 subnet in its 4-byte form.
struct IPNet {
  std::vector<std::uint8_t> IP;
  std::vector<std::uint8_t> Mask;

  /// The standard network value with the same address and mask.
  Network ToNetwork() const { return Network{IP, Mask}; }
  /// "address/prefix", for example "127.0.0.0/8" or "::1/128".
  std::string MarshalText() const;
  /// Parses CIDR text; on failure returns "invalid CIDR address: TEXT" and
  /// leaves the subnet unchanged.
  util::Status UnmarshalText(std::string_view text);

  bool operator==(const IPNet&) const = default;
};

/// The API section.
struct APIConf {
  using Self = APIConf;
  std::optional<bool> EnabledP;
  std::optional<bool> TLSEnabledP;
  std::vector<IPNet> AllowedNets;

  static constexpr auto Fields() {
    return std::tuple{
        TOVRIK_FIELD(EnabledP, "enabled", kWhenEmpty, "false"),
        TOVRIK_FIELD(TLSEnabledP, "tls", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(AllowedNets, "allowed subnets", kWhenEmpty, R"(["127.0.0.0/8", "::1/128"])"),
    };
  }

  bool Enabled() const { return util::BoolP(EnabledP); }
  bool TLSEnabled() const { return util::BoolP(TLSEnabledP); }
  /// Each allowed subnet as a network value, in order.
  std::vector<Network> AllowedIPNets() const;

  bool operator==(const APIConf&) const = default;
};

}  // namespace tovrik::config

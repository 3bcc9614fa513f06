#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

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
  std::string ToText() const;
  /// Parses CIDR text; on failure returns "invalid CIDR address: TEXT" and
  /// leaves the subnet unchanged.
  util::Status FromText(std::string_view text);

  bool operator==(const IPNet&) const = default;
};

}  // namespace tovrik::config

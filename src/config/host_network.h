#pragma once

// The host's network facts that autodetection reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/address_text.h"
#include "config/api_section.h"
#include "util/error.h"

namespace tovrik::config {

/// One address of an interface: 4 or 16 bytes (other lengths are not IP
/// addresses), with the mask the host reports, if any.
struct InterfaceAddr {
  std::vector<std::uint8_t> IP;
  std::optional<std::vector<std::uint8_t>> Mask;
};

/// A network interface as the host lists it.
struct NetInterface {
  std::string Name;
  bool Up = false;
  std::vector<InterfaceAddr> Addrs;
};

/// Lists the host's interfaces in the host's order.
using InterfaceLister = std::function<util::Result<std::vector<NetInterface>>()>;

/// The host's interfaces from getifaddrs, grouped by interface in the order
/// the host first lists them.
util::Result<std::vector<NetInterface>> HostInterfaces();

/// The local address the host would use for traffic to 192.0.2.1:80, found
/// by connecting a UDP socket (which sends nothing); nullopt without a route.
std::optional<netaddr::Addr> GetOutboundIP();

/// The host's facts that autodetection reads: the outbound address and the
/// interfaces. Tests pass fakes.
struct HostNetwork {
  std::function<std::optional<netaddr::Addr>()> outboundIP;
  InterfaceLister interfaces;
};

/// The facts of the host this runs on.
HostNetwork ThisHost();

/// The address and mask of the first address equal to ip on an interface
/// that is up. An IPv4 address without a mask gets its class's default mask;
/// an IPv6 address without a mask is skipped.
util::Result<Network> GetIPNetForIP(const netaddr::Addr& ip,
                                    const InterfaceLister& interfaces = HostInterfaces);

}  // namespace tovrik::config

/*
 * Answers two questions about the running host: which local IPv4 address its routing picks for
 * outside traffic, and which mask belongs to a given address. HostInterfaces turns the linked list
 * from getifaddrs into one record per interface, and GetIPNetForIP searches whatever list its
 * lister argument returns. ThisHost bundles the outbound probe and the lister, so a caller can
 * take the address from the first and look up its mask through the second. Addresses are compared
 * in 16-byte form, with IPv4 mapped into it.
 */
#include "config/host_network.h"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

namespace tovrik::config {
namespace {

// The address bytes of a socket address, or nothing for a non-IP family.
std::optional<std::vector<std::uint8_t>> IPBytes(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in.sin_addr);
    return std::vector<std::uint8_t>(b, b + 4);
  }
  if (sa->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, sa, sizeof in6);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in6.sin6_addr);
    return std::vector<std::uint8_t>(b, b + 16);
  }
  return std::nullopt;
}

// Gives both lengths one comparable form. The caller must have checked for 4 or 16 bytes, since
// the copy does not stop at the end of the array.
netaddr::Addr To16(const std::vector<std::uint8_t>& ip) {
  if (ip.size() == 4) return netaddr::Mapped(std::span<const std::uint8_t, 4>(ip.data(), 4));
  netaddr::Addr a{};
  std::copy(ip.begin(), ip.end(), a.begin());
  return a;
}

// The mask of an IPv4 address's class: 8, 16 or 24 bits.
std::vector<std::uint8_t> ClassMask(std::uint8_t first) {
  // The first octet alone decides: 10 gives 8 bits, 172 gives 16, and 192 or anything above gives
  // 24.
  if (first < 128) return {0xff, 0, 0, 0};
  if (first < 192) return {0xff, 0xff, 0, 0};
  return {0xff, 0xff, 0xff, 0};
}

}  // namespace

util::Result<std::vector<NetInterface>> HostInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    // Saved before the formatting below, which may itself change errno.
    const int err = errno;
    return util::Error(fmt::format("getifaddrs: {}", util::Error::Reason(err))).WithCode(err);
  }
  // Frees the list on every way out; names and address bytes are copied, so the result does not
  // point into it.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
  std::vector<NetInterface> interfaces;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    // An IPv4 address with a label ("eth0:1") belongs to the interface eth0.
    std::string name = ifa->ifa_name;
    name = name.substr(0, name.find(':'));
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const NetInterface& i) { return i.Name == name; });
    if (it == interfaces.end()) {
      // Recorded before its address is looked at, so an interface without IP addresses is still
      // listed, with Addrs empty. Up comes from the first entry of that name.
      interfaces.push_back({name, (ifa->ifa_flags & IFF_UP) != 0, {}});
      it = std::prev(interfaces.end());
    }
    std::optional<std::vector<std::uint8_t>> ip = IPBytes(ifa->ifa_addr);
    if (!ip) continue;
    InterfaceAddr addr{*ip, {}};
    // A null netmask leaves Mask empty, which GetIPNetForIP handles by class.
    addr.Mask = IPBytes(ifa->ifa_netmask);
    it->Addrs.push_back(std::move(addr));
  }
  return interfaces;
}

std::optional<netaddr::Addr> GetOutboundIP() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(80);
  inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
  std::optional<netaddr::Addr> local;
  // Connecting makes the kernel choose a source address, which getsockname then reads back. If
  // either call fails, local stays empty and the descriptor is still closed.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in self{};
    socklen_t len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(&self.sin_addr);
      local = netaddr::Mapped(std::span<const std::uint8_t, 4>(b, 4));
    }
  }
  close(fd);
  return local;
}

HostNetwork ThisHost() { return {GetOutboundIP, HostInterfaces}; }

util::Result<Network> GetIPNetForIP(const netaddr::Addr& ip, const InterfaceLister& interfaces) {
  util::Result<std::vector<NetInterface>> list = interfaces();
  if (!list.ok()) return util::Error::Wrap("failed to get network interfaces", list.error());
  for (const NetInterface& iface : *list) {
    if (!iface.Up) continue;
    for (const InterfaceAddr& addr : iface.Addrs) {
      if (addr.IP.size() != 4 && addr.IP.size() != 16) continue;
      const netaddr::Addr addr16 = To16(addr.IP);
      if (addr16 != ip) continue;
      if (addr.Mask) return Network{addr.IP, *addr.Mask};
      if (addr.IP.size() == 4) return Network{addr.IP, ClassMask(addr.IP[0])};
      // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is the first octet. Any
      // other IPv6 address falls through and the search goes on.
      if (netaddr::IsMapped(addr16)) return Network{addr.IP, ClassMask(addr.IP[12])};
    }
  }
  return util::Error(fmt::format("could not find IPNet for IP {}", netaddr::Write(ip)));
}

}  // namespace tovrik::config

#pragma once

// Text forms of addresses, masks and CIDR prefixes. Parsing is strict: an
// IPv4 octet with a leading zero ("010"), a zone suffix ("%eth0"), a group of
// more than four hex digits or a "::" that stands for no group is rejected.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::config::netaddr {

/// An address in its 16-byte form; an IPv4 address is held IPv4-mapped.
using Addr = std::array<std::uint8_t, 16>;

/// The IPv4-mapped form of a 4-byte address.
Addr Mapped(std::span<const std::uint8_t, 4> v4);

/// True for a 16-byte IPv4-mapped address (::ffff:a.b.c.d).
bool IsMapped(std::span<const std::uint8_t> bytes);

/// a with the bits clear that are clear in mask; a 4-byte mask applies to the
/// IPv4 part (the last four bytes). Other mask lengths leave a as it is.
Addr Masked(const Addr& a, std::span<const std::uint8_t> mask);

/// Parses dotted-decimal IPv4 or colon-hexadecimal IPv6 text.
std::optional<Addr> ParseAddr(std::string_view text);

/// A parsed CIDR text.
struct Cidr {
  Addr ip;                         ///< the address as written
  std::vector<std::uint8_t> mask;  ///< 4 bytes for dotted IPv4 text, else 16
  Addr network;                    ///< ip with its host bits cleared
  int prefix = 0;                  ///< the prefix length
  bool v4 = false;                 ///< the address was written in dotted IPv4 form
};

/// Parses "address/prefix", the prefix in decimal and at most 32 for dotted
/// IPv4 text, 128 otherwise.
std::optional<Cidr> ParseCIDR(std::string_view text);

/// Writes a 4- or 16-byte address (or mask): dotted decimal for IPv4 and
/// IPv4-mapped addresses, otherwise canonical IPv6 text. Other lengths give "".
std::string Write(std::span<const std::uint8_t> bytes);

/// The prefix length of a mask of leading one bits, or nullopt.
std::optional<int> PrefixLength(std::span<const std::uint8_t> mask);

/// "address/length" when the mask is a run of leading ones, otherwise
/// "address/" and the mask in lower-case hex. An IPv4 or IPv4-mapped address
/// is written with the last four bytes of a 16-byte mask. The address is not
/// masked. Gives "" for a 16-byte non-IPv4 address with a 4-byte mask or for
/// lengths other than 4 and 16.
std::string PrefixText(std::span<const std::uint8_t> ip, std::span<const std::uint8_t> mask);

}  // namespace tovrik::config::netaddr

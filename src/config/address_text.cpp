/*
 * Converts addresses, masks and CIDR texts to bytes and back. IsDottedText picks the parser by
 * whether "." or ":" comes first, and ParseIPv4 or ParseIPv6 then has to use up the whole text or
 * fail. Both families end in one 16-byte Addr, IPv4 behind kMappedPrefix, so later steps tell them
 * apart by IsMapped or by the v4 flag of a Cidr. The parsers report failure as nullopt, the
 * writers as an empty string.
 */
#include "config/address_text.h"

#include <fmt/core.h>

#include <algorithm>

#include "util/hex_digit.h"

namespace tovrik::config::netaddr {
namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Four decimal octets separated by dots, each at most 255 and without a
// leading zero.
bool ParseIPv4(std::string_view s, std::uint8_t* out) {
  // The caller provides room for four bytes; they may be partly written when the parse fails.
  int field = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      // Checking after each digit also keeps a long run of digits from overflowing value.
      if (value > 255) return false;
      ++i;
    }
    std::size_t digits = i - start;
    if (digits == 0 || (digits > 1 && s[start] == '0')) return false;
    out[field++] = static_cast<std::uint8_t>(value);
    if (i == s.size()) return field == 4;
    // A fourth octet followed by more text ends here, before a fifth could be written past the
    // buffer: "1.2.3.4.5" fails at its last dot.
    if (s[i] != '.' || field == 4) return false;
    ++i;
  }
}

// Hex groups of one to four digits separated by ":", at most one "::" that
// stands for at least one zero group, and an optional trailing dotted IPv4
// address in place of the last two groups.
bool ParseIPv6(std::string_view s, Addr& ip) {
  ip.fill(0);
  // The byte offset at which "::" stood, or -1 while none has been seen.
  int ellipsis = -1;
  std::size_t i = 0;  // bytes filled
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return true;
  }
  while (i < 16) {
    std::size_t off = 0;
    unsigned acc = 0;
    for (; off < s.size(); ++off) {
      int d = util::HexDigit(s[off]);
      if (d < 0) break;
      if (off > 3) return false;
      acc = (acc << 4) | static_cast<unsigned>(d);
    }
    if (off == 0) return false;
    if (off < s.size() && s[off] == '.') {
      if ((ellipsis < 0 && i != 12) || i + 4 > 16) return false;
      // The digits just scanned as hex are still in s, so ParseIPv4 sees the whole tail.
      if (!ParseIPv4(s, &ip[i])) return false;
      s = {};
      i += 4;
      break;
    }
    ip[i] = static_cast<std::uint8_t>(acc >> 8);
    ip[i + 1] = static_cast<std::uint8_t>(acc);
    i += 2;
    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return false;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = static_cast<int>(i);
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return false;
  if (i < 16) {
    if (ellipsis < 0) return false;
    std::size_t gap = 16 - i;
    auto at = static_cast<std::size_t>(ellipsis);
    // The bytes read after "::" move to the end and zeros fill the gap. For "2001:db8::1", at is 4
    // and i is 6: bytes 4 and 5 go to 14 and 15, and the ten bytes from 4 on become zero.
    std::copy_backward(ip.begin() + static_cast<std::ptrdiff_t>(at),
                       ip.begin() + static_cast<std::ptrdiff_t>(i), ip.end());
    std::fill_n(ip.begin() + static_cast<std::ptrdiff_t>(at), gap, 0);
  } else if (ellipsis >= 0) {
    return false;
  }
  return true;
}

// Whether the address part of a text is dotted IPv4: a "." comes before any ":".
std::optional<bool> IsDottedText(std::string_view s) {
  for (char c : s) {
    if (c == '.') return true;
    if (c == ':') return false;
    if (c == '%') return std::nullopt;
  }
  return std::nullopt;
}

std::string WriteIPv6(std::span<const std::uint8_t> b) {
  std::array<unsigned, 8> g{};
  for (std::size_t k = 0; k < 8; ++k) g[k] = (unsigned{b[2 * k]} << 8) | b[2 * k + 1];
  // The longest run of two or more zero groups, the leftmost on ties.
  int bestStart = -1, bestLen = 1;
  // As bestLen starts at 1, a single zero group is never shortened, and the strict comparison
  // keeps the leftmost run: 2001:db8:0:0:1:0:0:1 becomes "2001:db8::1:0:0:1".
  for (int k = 0; k < 8;) {
    if (g[static_cast<std::size_t>(k)] != 0) {
      ++k;
      continue;
    }
    int start = k;
    while (k < 8 && g[static_cast<std::size_t>(k)] == 0) ++k;
    if (k - start > bestLen) {
      bestStart = start;
      bestLen = k - start;
    }
  }
  std::string out;
  for (int k = 0; k < 8; ++k) {
    if (k == bestStart) {
      out += "::";
      // One less than the run, since the loop's own increment skips the last group.
      k += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[static_cast<std::size_t>(k)]);
  }
  return out;
}

}  // namespace

Addr Mapped(std::span<const std::uint8_t, 4> v4) {
  Addr a{};
  std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.begin());
  std::copy(v4.begin(), v4.end(), a.begin() + 12);
  return a;
}

bool IsMapped(std::span<const std::uint8_t> bytes) {
  return bytes.size() == 16 &&
         std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

Addr Masked(const Addr& a, std::span<const std::uint8_t> mask) {
  Addr out = a;
  if (mask.size() != 4 && mask.size() != 16) return out;
  const std::size_t offset = out.size() - mask.size();
  for (std::size_t k = 0; k < mask.size(); ++k) out[offset + k] &= mask[k];
  return out;
}

std::optional<Addr> ParseAddr(std::string_view text) {
  std::optional<bool> dotted = IsDottedText(text);
  if (!dotted) return std::nullopt;
  Addr a{};
  if (*dotted) {
    std::array<std::uint8_t, 4> v4{};
    if (!ParseIPv4(text, v4.data())) return std::nullopt;
    return Mapped(v4);
  }
  if (!ParseIPv6(text, a)) return std::nullopt;
  return a;
}

std::optional<Cidr> ParseCIDR(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addrText = text.substr(0, slash);
  std::string_view prefixText = text.substr(slash + 1);
  std::optional<Addr> ip = ParseAddr(addrText);
  if (!ip) return std::nullopt;
  Cidr c;
  c.ip = *ip;
  c.v4 = *IsDottedText(addrText);
  const int bits = c.v4 ? 32 : 128;
  if (prefixText.empty()) return std::nullopt;
  for (char ch : prefixText) {
    if (ch < '0' || ch > '9') return std::nullopt;
    c.prefix = c.prefix * 10 + (ch - '0');
    // Testing inside the loop stops long numbers before they overflow; leading zeros pass, so
    // "/08" is 8.
    if (c.prefix > bits) return std::nullopt;
  }
  c.mask.assign(static_cast<std::size_t>(bits / 8), 0);
  // Bits are set from the top of each byte: a prefix of 20 gives ff, ff, f0, 00.
  for (int k = 0; k < c.prefix; ++k) {
    c.mask[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80u >> (k % 8));
  }
  c.network = Masked(c.ip, c.mask);
  return c;
}

std::string Write(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 4) {
    return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  if (bytes.size() != 16) return "";
  if (IsMapped(bytes)) return Write(bytes.subspan(12));
  return WriteIPv6(bytes);
}

std::optional<int> PrefixLength(std::span<const std::uint8_t> mask) {
  int ones = 0;
  std::size_t k = 0;
  for (; k < mask.size() && mask[k] == 0xff; ++k) ones += 8;
  if (k < mask.size()) {
    unsigned v = mask[k++];
    while (v & 0x80u) {
      ++ones;
      v = (v << 1) & 0xffu;
    }
    if (v != 0) return std::nullopt;
  }
  for (; k < mask.size(); ++k) {
    if (mask[k] != 0) return std::nullopt;
  }
  return ones;
}

std::string PrefixText(std::span<const std::uint8_t> ip, std::span<const std::uint8_t> mask) {
  const bool v4 = ip.size() == 4 || IsMapped(ip);
  if (ip.size() == 16 && v4) ip = ip.subspan(12);
  if (ip.size() != 4 && ip.size() != 16) return "";
  if (mask.size() == 16 && v4) mask = mask.subspan(12);
  if (mask.size() != ip.size()) return "";
  std::string out = Write(ip) + "/";
  if (std::optional<int> len = PrefixLength(mask)) return out + std::to_string(*len);
  for (std::uint8_t b : mask) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace tovrik::config::netaddr

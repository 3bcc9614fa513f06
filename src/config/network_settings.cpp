// Completing and viewing the network settings of the configuration.

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/host_network.h"

namespace tovrik::config {
namespace {

// An integer spelled as digits with an optional sign, rewritten in decimal
// without sign or leading zeros; no range is imposed.
std::optional<std::string> NormalDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Empty text and a sign on its own are not numbers.
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Leading zeros go and a minus sign stays, so "-007" becomes "-7" and "+064" becomes "64". Zeros
  // alone become "0" whatever the sign.
  const std::size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  return (negative ? "-" : "") + std::string(text.substr(first));
}

// The address and netmask texts as the prefix text of the address.
std::string CIDRView(const std::string& addrText, const std::string& maskText) {
  if (addrText.empty() || maskText.empty()) return "";
  std::optional<netaddr::Addr> ip = netaddr::ParseAddr(addrText);
  std::optional<netaddr::Addr> mask = netaddr::ParseAddr(maskText);
  if (!ip || !mask) return "";
  return netaddr::PrefixText(*ip, *mask);
}

}  // namespace

// Fills gaps in a fixed order, because each step feeds the next: the address, then the mask found
// by that address, then the network from both. A null host skips the probing and leaves only the
// rewriting of given texts. Each value filled in the host block sets autodetected_, after which
// IsEmpty no longer reports the record as empty.
void TovrikYaml::CompleteNetwork(const HostNetwork* host) {
  // An address given with its prefix supplies the network and the netmask.
  if (std::optional<netaddr::Cidr> cidr = netaddr::ParseCIDR(Ipaddr)) {
    Ipaddr = netaddr::Write(cidr->ip);
    if (Network.empty()) Network = netaddr::Write(cidr->network);
    if (Netmask.empty()) Netmask = netaddr::Write(cidr->mask);
  }

  if (host != nullptr) {
    if (Ipaddr.empty()) {
      if (std::optional<netaddr::Addr> ip = host->outboundIP()) {
        Ipaddr = netaddr::Write(*ip);
        autodetected_ = true;
      }
    }
    if (Netmask.empty()) {
      if (std::optional<netaddr::Addr> ip = netaddr::ParseAddr(Ipaddr)) {
        // A failed lookup is not reported: Netmask stays empty, and the network step below then
        // finds no mask to work with.
        if (util::Result<config::Network> net = GetIPNetForIP(*ip, host->interfaces); net.ok()) {
          Netmask = netaddr::Write(net->Mask);
          autodetected_ = true;
        }
      }
    }
    if (Network.empty()) {
      std::optional<netaddr::Addr> ip = netaddr::ParseAddr(Ipaddr);
      std::optional<netaddr::Addr> mask = netaddr::ParseAddr(Netmask);
      if (ip && mask) {
        Network = netaddr::Write(netaddr::Masked(*ip, *mask));
        autodetected_ = true;
      }
    }
  }

  if (std::optional<netaddr::Addr> ip6 = netaddr::ParseAddr(Ipaddr6)) {
    // Both texts must parse before either is rewritten, so a bad length leaves the address as it
    // was typed.
    if (std::optional<std::string> len = NormalDecimal(PrefixLen6)) {
      Ipaddr6 = netaddr::Write(*ip6);
      PrefixLen6 = *len;
    }
  }
  // Unlike the IPv4 case, a prefix written with the address replaces a PrefixLen6 that was already
  // set.
  if (std::optional<netaddr::Cidr> cidr6 = netaddr::ParseCIDR(Ipaddr6)) {
    Ipaddr6 = netaddr::Write(cidr6->ip);
    PrefixLen6 = std::to_string(cidr6->prefix);
  }
}

std::string TovrikYaml::IpCIDR() const { return CIDRView(Ipaddr, Netmask); }

std::string TovrikYaml::NetworkCIDR() const { return CIDRView(Network, Netmask); }

std::string TovrikYaml::IpCIDR6() const {
  std::string text = Ipaddr6 + "/" + PrefixLen6;
  std::optional<netaddr::Cidr> cidr = netaddr::ParseCIDR(text);
  // An IPv4-mapped address gives empty text here; otherwise the joined text is returned as it
  // stands, host bits included.
  if (!cidr || netaddr::IsMapped(cidr->ip)) return "";
  return text;
}

std::string TovrikYaml::NetworkCIDR6() const {
  std::optional<netaddr::Cidr> cidr = netaddr::ParseCIDR(Ipaddr6 + "/" + PrefixLen6);
  return cidr ? netaddr::PrefixText(cidr->network, cidr->mask) : "";
}

std::string TovrikYaml::Network6() const {
  // The host bits are cleared: 2001:db8::5 with length 64 gives 2001:db8::.
  std::optional<netaddr::Cidr> cidr = netaddr::ParseCIDR(Ipaddr6 + "/" + PrefixLen6);
  return cidr ? netaddr::Write(cidr->network) : "";
}

}  // namespace tovrik::config

/*
 * Converts subnets between CIDR text and stored bytes, and lists the allowed ones as plain
 * networks.
 */
#include "config/subnet.h"

#include <fmt/core.h>

#include "config/address_text.h"
#include "config/api_section.h"
#include "util/quote.h"

namespace tovrik::config {

std::string IPNet::ToText() const { return netaddr::PrefixText(IP, Mask); }

util::Status IPNet::FromText(std::string_view text) {
  std::optional<netaddr::Cidr> cidr = netaddr::ParseCIDR(text);
  if (!cidr) return util::Error(fmt::format("invalid CIDR address: {}", util::Printable(text)));
  const auto from = cidr->network.begin() + (cidr->v4 ? 12 : 0);
  IP.assign(from, cidr->network.end());
  Mask = cidr->mask;
  return util::Ok();
}

std::vector<Network> APIConf::AllowedIPNets() const {
  std::vector<Network> nets;
  nets.reserve(AllowedNets.size());
  for (const IPNet& n : AllowedNets) nets.push_back(n.ToNetwork());
  return nets;
}

}  // namespace tovrik::config

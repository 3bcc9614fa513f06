#pragma once

#include "config/dhcp_section.h"

namespace tovrik::config {

/// The dnsmasq section: the DHCP section's fields, keys and defaults under a
/// key of its own.
using DNSMASQConf = DHCPConf;

}  // namespace tovrik::config

#pragma once

#include <optional>
#include <string>

#include "config/fields.h"
#include "util/switch.h"

namespace tovrik::config {

/// The DHCP section. The dnsmasq section has the same fields, keys and
/// defaults.
struct DHCPConf {
  using Self = DHCPConf;
  std::optional<bool> EnabledP;
  std::string Template;
  std::string RangeStart;
  std::string RangeEnd;
  std::string Range6Start;
  std::string Range6End;
  std::string SystemdName;

  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(EnabledP, "enabled", kWhenEmpty, "true"),
        TOVRIK_FIELD(Template, "template", kWhenEmpty, "default"),
        TOVRIK_FIELD(RangeStart, "range start", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(RangeEnd, "range end", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Range6Start, "range6 start", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Range6End, "range6 end", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(SystemdName, "systemd name", kWhenEmpty, "dhcpd"),
    };
  }

  bool Enabled() const { return util::IsOn(EnabledP); }
  bool operator==(const DHCPConf&) const = default;
};

}  // namespace tovrik::config

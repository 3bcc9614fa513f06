/*
 * Describes a DHCP server's settings as one record, whose field table drives defaults, decoding
 * and writing. The dnsmasq section is an alias of the same type, so a changed key or default here
 * changes both sections.
 */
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
  // Absent is a third state besides true and false: a null in the file clears the default "true",
  // and the writer then puts out null, since a key left out would read back as true.
  std::optional<bool> EnabledP;
  std::string Template;
  std::string RangeStart;
  std::string RangeEnd;
  std::string Range6Start;
  std::string Range6End;
  std::string SystemdName;

  // The four range fields have no default, so an empty one is simply left out of the file; an
  // emptied template is still written, or it would return as "default".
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

  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"enabled",
                 "Whether this host is the DHCP controller; `tovrik config dhcp` reports it.",
                 "config dhcp"},
        FieldDoc{"template", "The template of the DHCP server's configuration.", ""},
        FieldDoc{"range start", "The first IPv4 address the DHCP server hands out.", ""},
        FieldDoc{"range end", "The last IPv4 address the DHCP server hands out.", ""},
        FieldDoc{"range6 start", "The first IPv6 address the DHCP server hands out.", ""},
        FieldDoc{"range6 end", "The last IPv6 address the DHCP server hands out.", ""},
        FieldDoc{"systemd name", "The DHCP server's systemd unit.", ""},
    };
  }

  bool Enabled() const { return util::IsOn(EnabledP); }
  // An absent switch and one set to false compare unequal.
  bool operator==(const DHCPConf&) const = default;
};

}  // namespace tovrik::config

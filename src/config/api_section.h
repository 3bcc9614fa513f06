/*
 * Describes the API section as a plain record whose Fields table ties each member to its key and
 * default text, and whose Docs table explains the same keys. The accessors turn the optional
 * switches into plain bools.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/fields.h"
#include "config/subnet.h"
#include "util/error.h"
#include "util/switch.h"

namespace tovrik::config {

/// The API section.
struct APIConf {
  using Self = APIConf;
  // An optional keeps a switch that was not given apart from one set to false.
  std::optional<bool> EnabledP;
  std::optional<bool> TLSEnabledP;
  std::vector<IPNet> AllowedNets;

  // "tls" has no default text, unlike the other two keys.
  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(EnabledP, "enabled", kWhenEmpty, "false"),
        TOVRIK_FIELD(TLSEnabledP, "tls", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(AllowedNets, "allowed subnets", kWhenEmpty, R"(["127.0.0.0/8", "::1/128"])"),
    };
  }

  // The keys repeat those of Fields in the same order, so a renamed key has to change in both.
  static constexpr auto Docs() {
    return std::array{
        FieldDoc{"enabled", "Whether the API is on.", ""},
        FieldDoc{"tls", "Whether the API uses TLS.", ""},
        FieldDoc{
            "allowed subnets",
            "The subnets allowed to use the API, each in CIDR form; a subnet is kept as its "
            "network (*10.1.2.3/8* becomes *10.0.0.0/8*). A text that is no CIDR subnet makes the "
            "file fail to load.",
            ""},
    };
  }

  bool Enabled() const { return util::IsOn(EnabledP); }
  bool TLSEnabled() const { return util::IsOn(TLSEnabledP); }
  /// Each allowed subnet as a network value, in order.
  std::vector<Network> AllowedIPNets() const;

  bool operator==(const APIConf&) const = default;
};

}  // namespace tovrik::config

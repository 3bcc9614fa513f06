/*
 * Checks how the network fields of a record are completed, shown as address and prefix, and looked
 * up among a host's interfaces. CompleteNetwork works on the record in place; a null host turns
 * autodetection off, and a HostNetwork supplies an outbound address and a list of interfaces.
 * GetIPNetForIP turns an address and such a list into the address with its mask, or an error. Most
 * lookups run on made-up hosts, but HostInterfaces and two of the Autodetect tests ask the machine
 * they run on, so they depend on its loopback interface and its route.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/host_network.h"

namespace tovrik::config {

namespace {

// Completes y, with the facts of this host when autodetect is set.
void Complete(TovrikYaml& y, bool autodetect) {
  // The host is a local that outlives the call it is passed to; with autodetect off, a null
  // pointer goes in its place.
  const HostNetwork host = ThisHost();
  y.CompleteNetwork(autodetect ? &host : nullptr);
}

using Bytes = std::vector<std::uint8_t>;

// The tables fill this by position, so the order of the members is part of each case: IPv4
// address, mask and network, then IPv6 address and prefix length.
struct NetFields {
  std::string ipaddr, netmask, network, ipaddr6, prefixlen6;
};

TovrikYaml WithFields(const NetFields& f) {
  // Starts from an empty record and not from New, so no default can fill a field the case leaves
  // empty.
  TovrikYaml y;
  y.Ipaddr = f.ipaddr;
  y.Netmask = f.netmask;
  y.Network = f.network;
  y.Ipaddr6 = f.ipaddr6;
  y.PrefixLen6 = f.prefixlen6;
  return y;
}

NetFields FieldsOf(const TovrikYaml& y) {
  // Same order as the members of NetFields; two swapped texts would still compile.
  return {y.Ipaddr, y.Netmask, y.Network, y.Ipaddr6, y.PrefixLen6};
}

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// NetFields. Without it, failures and traces would show raw bytes.
void PrintTo(const NetFields& f, std::ostream* os) {
  *os << "{" << f.ipaddr << ", " << f.netmask << ", " << f.network << ", " << f.ipaddr6 << ", "
      << f.prefixlen6 << "}";
}

// EXPECT_EQ on NetFields relies on this; a member added to the struct must be added here too, or
// its differences go unnoticed.
bool operator==(const NetFields& a, const NetFields& b) {
  return a.ipaddr == b.ipaddr && a.netmask == b.netmask && a.network == b.network &&
         a.ipaddr6 == b.ipaddr6 && a.prefixlen6 == b.prefixlen6;
}

// Cases that never consult the host: the address is given, or autodetection
// is off.
TEST(CompleteNetwork, SplitsCompletesAndNormalises) {
  const struct {
    NetFields in;
    bool autodetect;
    // For IPv6, a valid prefix in the address beats the separate length: "/48" beside "64" gives
    // 48. Otherwise a length that is a decimal number is rewritten, "064" and "+64" as 64, and the
    // address put in its usual form. If the length is empty or no number, as "sixty" or "0x40",
    // both texts stay untouched. A number of too many digits stays as it is, yet the address is
    // still rewritten.
    NetFields out;
    // True where the network was worked out from address and mask under autodetection; splitting a
    // prefix does not set it, even with autodetect on.
    bool autodetected;
  } cases[] = {
      {{"10.1.1.5/24", "", "", "", ""},
       false,
       {"10.1.1.5", "255.255.255.0", "10.1.1.0", "", ""},
       false},
      {{"10.1.1.5/24", "", "", "", ""},
       true,
       {"10.1.1.5", "255.255.255.0", "10.1.1.0", "", ""},
       false},
      {{"10.1.1.5/24", "255.255.0.0", "", "", ""},
       true,
       {"10.1.1.5", "255.255.0.0", "10.1.1.0", "", ""},
       false},
      {{"10.1.1.5/24", "", "10.9.9.9", "", ""},
       false,
       {"10.1.1.5", "255.255.255.0", "10.9.9.9", "", ""},
       false},
      {{"10.1.1.5", "255.255.0.0", "", "", ""},
       true,
       {"10.1.1.5", "255.255.0.0", "10.1.0.0", "", ""},
       true},
      {{"10.1.1.5", "255.255.0.0", "", "", ""},
       false,
       {"10.1.1.5", "255.255.0.0", "", "", ""},
       false},
      {{"10.1.1.5", "255.255.0.0", "10.1.1.0", "", ""},
       true,
       {"10.1.1.5", "255.255.0.0", "10.1.1.0", "", ""},
       false},
      {{"10.1.1.5", "255.255.0.255", "", "", ""},
       true,
       {"10.1.1.5", "255.255.0.255", "10.1.0.5", "", ""},
       true},
      // An IPv6 address with a prefix in "ipaddr" is split the same way.
      {{"FD00::5/64", "", "", "", ""},
       false,
       {"fd00::5", "ffff:ffff:ffff:ffff::", "fd00::", "", ""},
       false},
      // Text that is no address stops every step that needs one.
      {{"controller", "", "", "", ""}, true, {"controller", "", "", "", ""}, false},
      {{"10.1.1.5", "garbage", "", "", ""}, true, {"10.1.1.5", "garbage", "", "", ""}, false},
      {{"010.1.1.5/24", "", "", "", ""}, false, {"010.1.1.5/24", "", "", "", ""}, false},

      {{"", "", "", "FD00:0::5", "064"}, false, {"", "", "", "fd00::5", "64"}, false},
      {{"", "", "", "FD00::5", "+64"}, false, {"", "", "", "fd00::5", "64"}, false},
      {{"", "", "", "FD00::5", "-0064"}, false, {"", "", "", "fd00::5", "-64"}, false},
      {{"", "", "", "FD00::5", "000"}, false, {"", "", "", "fd00::5", "0"}, false},
      {{"", "", "", "FD00::5", "99999999999999999999999"},
       false,
       {"", "", "", "fd00::5", "99999999999999999999999"},
       false},
      {{"", "", "", "FD00::5", ""}, false, {"", "", "", "FD00::5", ""}, false},
      {{"", "", "", "FD00::5", "sixty"}, false, {"", "", "", "FD00::5", "sixty"}, false},
      {{"", "", "", "FD00::5", "+"}, false, {"", "", "", "FD00::5", "+"}, false},
      {{"", "", "", "FD00::5", " 64"}, false, {"", "", "", "FD00::5", " 64"}, false},
      {{"", "", "", "FD00::5", "0x40"}, false, {"", "", "", "FD00::5", "0x40"}, false},
      {{"", "", "", "fd00::5/48", "64"}, false, {"", "", "", "fd00::5", "48"}, false},
      {{"", "", "", "FD00::5/48", ""}, false, {"", "", "", "fd00::5", "48"}, false},
      {{"", "", "", "fd00::5/129", "64"}, false, {"", "", "", "fd00::5/129", "64"}, false},
      {{"", "", "", "::ffff:10.1.1.5", "24"}, false, {"", "", "", "10.1.1.5", "24"}, false},
      {{"", "", "", "10.1.1.5/24", ""}, false, {"", "", "", "10.1.1.5", "24"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in) + (c.autodetect ? " autodetect" : ""));
    TovrikYaml y = WithFields(c.in);
    Complete(y, c.autodetect);
    EXPECT_EQ(FieldsOf(y), c.out);
    EXPECT_EQ(y.Autodetected(), c.autodetected);
  }
}

TEST(CompleteNetwork, NeverClearsAutodetected) {
  TovrikYaml y = WithFields({"10.1.1.5", "255.255.0.0", "", "", ""});
  Complete(y, true);
  ASSERT_TRUE(y.Autodetected());
  // The first call filled in the network, so this one finds nothing to add. Such a record alone
  // would come out as not autodetected, but the flag set earlier stays.
  Complete(y, true);
  EXPECT_TRUE(y.Autodetected());
}

TEST(NetworkViews, FormTextOrNothing) {
  const struct {
    NetFields in;
    const char* ipCIDR;
    const char* networkCIDR;
    // Joins the two texts as they stand, so "FD00::5" and "064" give "FD00::5/064". It is empty
    // for IPv4 and mapped addresses, and for a length such as "+64", which CompleteNetwork would
    // accept.
    const char* ipCIDR6;
    // Here the address is parsed, masked and written anew. A mapped address comes out as IPv4 with
    // 96 taken off its length: 120 becomes 24.
    const char* networkCIDR6;
    const char* network6;
  } cases[] = {
      {{"10.1.1.5", "255.255.255.0", "10.1.1.7", "", ""}, "10.1.1.5/24", "10.1.1.7/24", "", "", ""},
      {{"10.1.1.5", "255.255.0.255", "10.1.0.0", "", ""},
       "10.1.1.5/ffff00ff",
       "10.1.0.0/ffff00ff",
       "",
       "",
       ""},
      {{"10.1.1.5", "", "10.1.1.0", "", ""}, "", "", "", "", ""},
      {{"10.1.1.5", "garbage", "10.1.1.0", "", ""}, "", "", "", "", ""},
      {{"", "255.255.255.0", "garbage", "", ""}, "", "", "", "", ""},
      {{"10.1.1.5", "ffff:ffff:ffff:ffff::", "", "", ""}, "10.1.1.5/0", "", "", "", ""},
      {{"fd00::5", "ffff:ffff:ffff:ffff::", "fd00::", "", ""},
       "fd00::5/64",
       "fd00::/64",
       "",
       "",
       ""},
      {{"fd00::5", "255.255.255.0", "", "", ""},
       "fd00::5/00000000000000000000ffffffffff00",
       "",
       "",
       "",
       ""},
      {{"", "", "", "fd00::5", "64"}, "", "", "fd00::5/64", "fd00::/64", "fd00::"},
      {{"", "", "", "FD00::5", "064"}, "", "", "FD00::5/064", "fd00::/64", "fd00::"},
      {{"", "", "", "fd00::5", "128"}, "", "", "fd00::5/128", "fd00::5/128", "fd00::5"},
      {{"", "", "", "10.1.1.5", "24"}, "", "", "", "10.1.1.0/24", "10.1.1.0"},
      {{"", "", "", "::ffff:10.1.1.5", "120"}, "", "", "", "10.1.1.0/24", "10.1.1.0"},
      {{"", "", "", "fd00::5", ""}, "", "", "", "", ""},
      {{"", "", "", "fd00::5", "129"}, "", "", "", "", ""},
      {{"", "", "", "fd00::5", "+64"}, "", "", "", "", ""},
      {{"", "", "", "", "64"}, "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    TovrikYaml y = WithFields(c.in);
    EXPECT_EQ(y.IpCIDR(), c.ipCIDR);
    EXPECT_EQ(y.NetworkCIDR(), c.networkCIDR);
    EXPECT_EQ(y.IpCIDR6(), c.ipCIDR6);
    EXPECT_EQ(y.NetworkCIDR6(), c.networkCIDR6);
    EXPECT_EQ(y.Network6(), c.network6);
  }
}

// A fake host: interfaces in the order given.
InterfaceLister Host(std::vector<NetInterface> interfaces) {
  // The lister keeps its own copy of the interfaces, so it outlives the argument and can be asked
  // again with the same answer.
  return [interfaces] { return util::Result<std::vector<NetInterface>>(interfaces); };
}

// The result is used without a check, so text must be a valid address.
netaddr::Addr A(const char* text) { return *netaddr::ParseAddr(text); }

Bytes B(const char* text) {
  netaddr::Addr a = A(text);
  return netaddr::IsMapped(a) ? Bytes(a.begin() + 12, a.end()) : Bytes(a.begin(), a.end());
}

Bytes B16(const char* text) {
  netaddr::Addr a = A(text);
  // Keeps the 16 bytes even for a mapped address, for interfaces that report IPv4 in the long
  // form.
  return Bytes(a.begin(), a.end());
}

TEST(GetIPNetForIP, FirstUpInterfaceHoldingTheAddressWins) {
  // Each candidate has its own mask, so the result tells which one won. eth0 is passed over
  // because it is down, the six-byte address on eth1 matches nothing, and eth1's second address is
  // found before eth2.
  InterfaceLister host = Host({
      {"lo", true, {{B("127.0.0.1"), B("255.0.0.0")}}},
      {"eth0", false, {{B("10.1.1.5"), B("255.255.255.252")}}},
      {"eth1", true, {{Bytes{1, 2, 3, 4, 5, 6}, {}}, {B("10.1.1.5"), B("255.255.255.0")}}},
      {"eth2", true, {{B("10.1.1.5"), B("255.255.0.0")}}},
  });
  util::Result<Network> net = GetIPNetForIP(A("10.1.1.5"), host);
  ASSERT_TRUE(net.ok()) << net.error().message();
  EXPECT_EQ(*net, (Network{B("10.1.1.5"), B("255.255.255.0")}));
}

TEST(GetIPNetForIP, IPv4AndMappedFormsAreEqual) {
  InterfaceLister host = Host({
      {"eth0", true, {{B16("::ffff:10.1.1.5"), B16("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00")}}},
  });
  util::Result<Network> net = GetIPNetForIP(A("10.1.1.5"), host);
  ASSERT_TRUE(net.ok()) << net.error().message();
  // The address comes back in the form the interface holds, here 16 bytes, whatever form was asked
  // for.
  EXPECT_EQ(net->IP, B16("::ffff:10.1.1.5"));

  net = GetIPNetForIP(A("::ffff:10.1.1.5"),
                      Host({{"eth0", true, {{B("10.1.1.5"), B("255.0.0.0")}}}}));
  ASSERT_TRUE(net.ok()) << net.error().message();
  EXPECT_EQ(net->Mask, B("255.0.0.0"));
}

TEST(GetIPNetForIP, AddressWithoutMaskGetsItsClassMask) {
  const struct {
    const char* ip;
    const char* mask;
  } cases[] = {
      {"10.1.1.5", "255.0.0.0"},      {"127.255.0.1", "255.0.0.0"},
      {"128.0.0.1", "255.255.0.0"},   {"191.255.0.1", "255.255.0.0"},
      {"192.0.0.1", "255.255.255.0"}, {"223.1.1.1", "255.255.255.0"},
      {"240.1.1.1", "255.255.255.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    util::Result<Network> net = GetIPNetForIP(A(c.ip), Host({{"eth0", true, {{B(c.ip), {}}}}}));
    ASSERT_TRUE(net.ok()) << net.error().message();
    EXPECT_EQ(netaddr::Write(net->Mask), c.mask);
  }
}

TEST(GetIPNetForIP, IPv6AddressWithoutMaskIsSkipped) {
  // IPv6 has no address classes to take a mask from, so the entry on eth0 cannot be used and the
  // search goes on to eth1.
  InterfaceLister host = Host({
      {"eth0", true, {{B("fd00::5"), {}}}},
      {"eth1", true, {{B("fd00::5"), B("ffff:ffff:ffff:ffff::")}}},
  });
  util::Result<Network> net = GetIPNetForIP(A("fd00::5"), host);
  ASSERT_TRUE(net.ok()) << net.error().message();
  EXPECT_EQ(netaddr::Write(net->Mask), "ffff:ffff:ffff:ffff::");

  // With no later interface to fall back on, the same entry ends as an address not found.
  net = GetIPNetForIP(A("fd00::5"), Host({{"eth0", true, {{B("fd00::5"), {}}}}}));
  ASSERT_FALSE(net.ok());
  EXPECT_EQ(net.error().message(), "could not find IPNet for IP fd00::5");
}

TEST(GetIPNetForIP, ReportsNoMatchAndListingFailure) {
  // One interface holds the address but is down, the other is up but holds a different address;
  // neither counts as a match.
  InterfaceLister host = Host({
      {"eth0", false, {{B("10.1.1.5"), B("255.255.255.0")}}},
      {"eth1", true, {{B("10.1.1.6"), B("255.255.255.0")}}},
  });
  util::Result<Network> net = GetIPNetForIP(A("10.1.1.5"), host);
  ASSERT_FALSE(net.ok());
  EXPECT_EQ(net.error().message(), "could not find IPNet for IP 10.1.1.5");

  // A failure of the lister itself is passed on behind a prefix, and so stays distinct from an
  // address that was not found.
  InterfaceLister broken = [] {
    return util::Result<std::vector<NetInterface>>(util::Error("netlink: permission denied"));
  };
  net = GetIPNetForIP(A("10.1.1.5"), broken);
  ASSERT_FALSE(net.ok());
  EXPECT_EQ(net.error().message(), "failed to get network interfaces: netlink: permission denied");
}

TEST(HostInterfaces, ListsLoopbackOnceWithItsMask) {
  util::Result<std::vector<NetInterface>> list = HostInterfaces();
  ASSERT_TRUE(list.ok()) << list.error().message();
  // Counts the entries named "lo": an interface with several addresses must appear once with all
  // of them, not once for each address.
  int seen = 0;
  for (const NetInterface& iface : *list) {
    if (iface.Name != "lo") continue;
    ++seen;
    EXPECT_TRUE(iface.Up);
    bool found = false;
    for (const InterfaceAddr& a : iface.Addrs) {
      // IPv4 addresses are expected here as 4 bytes, and their masks in the same length.
      if (a.IP == Bytes{127, 0, 0, 1}) {
        found = true;
        EXPECT_EQ(a.Mask, (Bytes{255, 0, 0, 0}));
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(seen, 1);
}

TEST(Autodetect, CompletesLoopbackAddress) {
  TovrikYaml y = WithFields({"127.0.0.1", "", "", "", ""});
  Complete(y, true);
  // The mask comes from this machine's loopback interface, and the network is the address under
  // that mask.
  EXPECT_EQ(FieldsOf(y), (NetFields{"127.0.0.1", "255.0.0.0", "127.0.0.0", "", ""}));
  EXPECT_TRUE(y.Autodetected());
}

TEST(Autodetect, OutboundAddressIsHeldByAnInterface) {
  std::optional<netaddr::Addr> ip = GetOutboundIP();
  // Without a route there is nothing to compare with, so the test is skipped and does not fail.
  if (!ip) GTEST_SKIP() << "this host has no route to 192.0.2.1";
  EXPECT_TRUE(netaddr::IsMapped(*ip));
  TovrikYaml y;
  Complete(y, true);
  // Complete looks up the address for itself, starting from an empty record, and must arrive at
  // the one found above.
  EXPECT_EQ(y.Ipaddr, netaddr::Write(*ip));
  // Mask and network differ from machine to machine, so only their presence can be checked.
  EXPECT_FALSE(y.Netmask.empty());
  EXPECT_FALSE(y.Network.empty());
  EXPECT_TRUE(y.Autodetected());
}

// A host with no route and only its loopback interface, which is down, as
// in a fresh network namespace.
TEST(Autodetect, HostWithoutRouteOrInterfaceLeavesEverythingEmpty) {
  // The first member gives the outbound address, here none; the second lists the interfaces.
  const HostNetwork isolated{
      [] { return std::optional<netaddr::Addr>(); },
      Host({{"lo", false, {{B("127.0.0.1"), Bytes{255, 0, 0, 0}}}}}),
  };
  TovrikYaml y;
  y.CompleteNetwork(&isolated);
  EXPECT_EQ(FieldsOf(y), NetFields{});
  EXPECT_FALSE(y.Autodetected());

  util::Result<Network> net = GetIPNetForIP(A("127.0.0.1"), isolated.interfaces);
  ASSERT_FALSE(net.ok());
  EXPECT_EQ(net.error().message(), "could not find IPNet for IP 127.0.0.1");
  // Even with the address given, an interface that is down supplies no mask. Without a mask there
  // is no network either, so the record stays as it was and the flag stays off.
  y = WithFields({"127.0.0.1", "", "", "", ""});
  y.CompleteNetwork(&isolated);
  EXPECT_EQ(FieldsOf(y), (NetFields{"127.0.0.1", "", "", "", ""}));
  EXPECT_FALSE(y.Autodetected());
}

TEST(Autodetect, FakeHostSuppliesAddressAndMask) {
  const HostNetwork host{
      [] { return A("10.9.8.7"); },
      Host({{"eth0", true, {{B("10.9.8.7"), Bytes{255, 255, 0, 0}}}}}),
  };
  TovrikYaml y;
  y.CompleteNetwork(&host);
  EXPECT_EQ(FieldsOf(y), (NetFields{"10.9.8.7", "255.255.0.0", "10.9.0.0", "", ""}));
  EXPECT_TRUE(y.Autodetected());
}

}  // namespace
}  // namespace tovrik::config

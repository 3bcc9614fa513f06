/*
 * Checks that subnets survive the way from text to bytes and back, and that bad text is refused
 * without touching the value. A table of cases runs through FromText and ToText, and the last test
 * checks that the subnets allowed in the API section are handed out in their order.
 */
#include <gtest/gtest.h>

#include "config/api_section.h"

namespace tovrik::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IPNet, FromTextStoresTheNetworkAndToTextWritesItBack) {
  const struct {
    const char* text;
    Bytes ip;
    Bytes mask;
    const char* marshalled;
  } cases[] = {
      {"127.0.0.0/8", {127, 0, 0, 0}, {255, 0, 0, 0}, "127.0.0.0/8"},
      {"10.1.2.3/8", {10, 0, 0, 0}, {255, 0, 0, 0}, "10.0.0.0/8"},
      {"192.168.7.9/32", {192, 168, 7, 9}, {255, 255, 255, 255}, "192.168.7.9/32"},
      {"0.0.0.0/0", {0, 0, 0, 0}, {0, 0, 0, 0}, "0.0.0.0/0"},
      {"::1/128", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Bytes(16, 0xff), "::1/128"},
      {"FD00:1::5/32",
       {0xfd, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "fd00:1::/32"},
      // A mapped address written in IPv6 form keeps sixteen bytes and is
      // written back as the IPv4 network it stands for.
      {"::ffff:10.1.2.3/104",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 0},
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0},
       "10.0.0.0/8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IPNet n;
    ASSERT_TRUE(n.FromText(c.text).ok());
    EXPECT_EQ(n.IP, c.ip);
    EXPECT_EQ(n.Mask, c.mask);
    EXPECT_EQ(n.ToText(), c.marshalled);
    IPNet again;
    ASSERT_TRUE(again.FromText(n.ToText()).ok());
    EXPECT_EQ(again.ToText(), c.marshalled);
  }
}

TEST(IPNet, UnmarshalFailureNamesTheTextAndKeepsTheSubnet) {
  const char* cases[] = {"10.0.0.0/33",   "",        "10.0.0.0",    "300.0.0.0/8",
                         "fe80::1%lo/64", "::1/129", "10.0.0.0/-1", "not a subnet"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Starts from a filled subnet, so a failed parse that cleared or half overwrote it would show.
    IPNet n{{10, 0, 0, 0}, {255, 0, 0, 0}};
    util::Status st = n.FromText(text);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), std::string("invalid CIDR address: ") + text);
    EXPECT_EQ(n, (IPNet{{10, 0, 0, 0}, {255, 0, 0, 0}}));
  }
}

TEST(IPNet, ToTextWritesANonPrefixMaskInHex) {
  EXPECT_EQ((IPNet{{10, 0, 0, 0}, {255, 0, 255, 0}}).ToText(), "10.0.0.0/ff00ff00");
  EXPECT_EQ(IPNet{}.ToText(), "");
}

TEST(APIConf, AllowedIPNetsKeepsOrder) {
  APIConf api;
  EXPECT_TRUE(api.AllowedIPNets().empty());
  api.AllowedNets.resize(2);
  ASSERT_TRUE(api.AllowedNets[0].FromText("127.0.0.0/8").ok());
  ASSERT_TRUE(api.AllowedNets[1].FromText("::1/128").ok());
  std::vector<Network> nets = api.AllowedIPNets();
  ASSERT_EQ(nets.size(), 2u);
  EXPECT_EQ(nets[0], (Network{{127, 0, 0, 0}, {255, 0, 0, 0}}));
  // An IPv4 and an IPv6 entry stand in one list, each with a mask as long as its address: four
  // bytes and sixteen.
  EXPECT_EQ(nets[1], (Network{api.AllowedNets[1].IP, Bytes(16, 0xff)}));
}

}  // namespace
}  // namespace tovrik::config

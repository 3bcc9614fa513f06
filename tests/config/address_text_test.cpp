/*
 * Checks the conversion between address text and bytes. ParseAddr brings both families into one
 * sixteen-byte form, with IPv4 in the mapped range that starts with ten zero bytes and two ff
 * bytes, and Write turns bytes back into canonical text. Masked, ParseCIDR and PrefixText work on
 * that form but also deal with four-byte masks, so many cases are about mixing the two lengths.
 * Bad text gives an empty optional from the parsers, and unusable bytes give an empty string from
 * the writers.
 */
#include "config/address_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrik::config::netaddr {
namespace {

// Parses and writes in one step, so a table row checks both directions. The marker for a failed
// parse cannot be mistaken for an address.
std::string Written(std::string_view text) {
  std::optional<Addr> a = ParseAddr(text);
  return a ? Write(*a) : "<invalid>";
}

TEST(ParseAddr, ReadsBothFamiliesAsSixteenBytes) {
  std::optional<Addr> v4 = ParseAddr("10.1.2.3");
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, (Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}));
  EXPECT_TRUE(IsMapped(*v4));
  EXPECT_EQ(ParseAddr("::ffff:10.1.2.3"), v4);
  // The same address in hex groups: a01 is the bytes 0a 01 and 203 is 02 03, which makes 10.1.2.3.
  EXPECT_EQ(ParseAddr("::FFFF:a01:203"), v4);

  std::optional<Addr> v6 = ParseAddr("FD00:0::5");
  ASSERT_TRUE(v6);
  EXPECT_EQ(*v6, (Addr{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
  EXPECT_FALSE(IsMapped(*v6));
}

TEST(Masked, ClearsTheHostBitsOfEitherMaskLength) {
  const Addr v4 = *ParseAddr("10.1.2.3");
  const std::vector<std::uint8_t> mask4 = {0xff, 0xff, 0xf0, 0};
  // In the third byte, 2 & 0xf0 is 0, and the last mask byte clears the 3.
  EXPECT_EQ(Write(Masked(v4, mask4)), "10.1.0.0");
  // This mask is itself in sixteen-byte form. Its ff ff marker bytes keep those of the address, so
  // the result is still written as IPv4.
  EXPECT_EQ(Write(Masked(v4, *ParseAddr("255.0.0.0"))), "10.0.0.0");
  const Addr v6 = *ParseAddr("fd00:1:2:3::5");
  EXPECT_EQ(Write(Masked(v6, *ParseAddr("ffff:ffff::"))), "fd00:1::");
  // A 4-byte mask reaches only the IPv4 part.
  EXPECT_EQ(Write(Masked(v6, mask4)), "fd00:1:2:3::");
  // Mapped refers to the sixteen-byte form, so four plain IPv4 bytes do not count.
  EXPECT_FALSE(IsMapped(std::vector<std::uint8_t>{10, 1, 2, 3}));
}

TEST(ParseAddr, WritesCanonicalText) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"::", "::"},
      {"::1", "::1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0001:0001:0001:0001:0001", "2001:db8:0:1:1:1:1:1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"0001:0002::", "1:2::"},
      {"fe80::fc:ff:fe00:1", "fe80::fc:ff:fe00:1"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"0:0:0:0:0:ffff:0a01:0203", "10.1.2.3"},
      {"::1.2.3.4", "::102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"::ffff:0:1.2.3.4", "::ffff:0:102:304"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.text), c.written) << c.text;
}

TEST(ParseAddr, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "abc",
      "010.1.1.1",
      "1.2.3.04",
      "00.0.0.0",
      "256.1.1.1",
      "1.2.3",
      "1.2.3.4.5",
      "1..2.3",
      "1.2.3.4.",
      " 1.2.3.4",
      "1.2.3.4 ",
      "1.2.3.4/8",
      "1.2.3.4%eth0",
      "fe80::1%eth0",
      "fe80::1%",
      "1::2::3",
      ":::",
      ":1::",
      "::1:",
      "12345::",
      "g::",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7:8::",
      "::1:2:3:4:5:6:7:8",
      "1:2:3:4:5:1.2.3.4",
      "1:2:3:4:5:6:7:1.2.3.4",
      "::1.2.3.4:5",
      "::01.2.3.4",
      "::ffff:1.2.3",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseAddr(text)) << text;
}

TEST(Write, WritesMasksAsAddresses) {
  EXPECT_EQ(Write(std::vector<std::uint8_t>{255, 255, 255, 0}), "255.255.255.0");
  EXPECT_EQ(Write(std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0,
                                            0, 0, 0, 0, 0}),
            "ffff:ffff:ffff:ffff::");
  EXPECT_EQ(Write(std::vector<std::uint8_t>(16, 0xff)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  // Lengths that fit neither family give empty text.
  EXPECT_EQ(Write(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(Write(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}), "");
}

TEST(ParseCIDR, SplitsAddressMaskAndNetwork) {
  const struct {
    const char* text;
    const char* ip;
    const char* mask;
    const char* network;
    int prefix;
    std::size_t maskBytes;
  } cases[] = {
      {"10.1.1.5/24", "10.1.1.5", "255.255.255.0", "10.1.1.0", 24, 4},
      {"10.1.1.5/0", "10.1.1.5", "0.0.0.0", "0.0.0.0", 0, 4},
      {"10.1.1.5/32", "10.1.1.5", "255.255.255.255", "10.1.1.5", 32, 4},
      {"10.1.1.5/08", "10.1.1.5", "255.0.0.0", "10.0.0.0", 8, 4},
      {"172.31.255.255/12", "172.31.255.255", "255.240.0.0", "172.16.0.0", 12, 4},
      {"FD00::5/48", "fd00::5", "ffff:ffff:ffff::", "fd00::", 48, 16},
      {"fd00::5/128", "fd00::5", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fd00::5", 128, 16},
      {"::1/0", "::1", "::", "::", 0, 16},
      {"::ffff:10.1.1.5/120", "10.1.1.5", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00", "10.1.1.0",
       120, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Cidr> cidr = ParseCIDR(c.text);
    // Fatal, because the checks below read through cidr.
    ASSERT_TRUE(cidr);
    EXPECT_EQ(Write(cidr->ip), c.ip);
    EXPECT_EQ(Write(cidr->mask), c.mask);
    EXPECT_EQ(cidr->mask.size(), c.maskBytes);
    EXPECT_EQ(Write(cidr->network), c.network);
    EXPECT_EQ(cidr->prefix, c.prefix);
  }
}

TEST(ParseCIDR, RejectsMalformedText) {
  // The prefix is plain decimal digits, at most 32 for dotted addresses and 128 for the others.
  // The twenty-digit case makes sure that a huge number is refused and does not wrap round into
  // range.
  const char* cases[] = {
      "10.1.1.5",     "10.1.1.5/",
      "/8",           "10.1.1.5/33",
      "::1/129",      "10.1.1.5/+8",
      "10.1.1.5/-1",  "10.1.1.5/ 8",
      "10.1.1.5/8 ",  "10.1.1.5/8/8",
      "010.0.0.0/8",  "fe80::1%lo/64",
      "10.1.1.5/0x8", "10.1.1.5/99999999999999999999",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseCIDR(text)) << text;
}

TEST(PrefixText, WritesLengthOrHexMask) {
  const std::vector<std::uint8_t> v4{10, 1, 1, 5};
  const Addr mapped = *ParseAddr("10.1.1.5");
  const Addr v6 = *ParseAddr("fd00::5");
  const Addr mask24 = *ParseAddr("255.255.255.0");
  const Addr mask64 = *ParseAddr("ffff:ffff:ffff:ffff::");
  // Ones follow zeros here, so no prefix length can describe the mask and PrefixText writes it in
  // hex.
  const Addr holey6 = *ParseAddr("ffff:0:ffff::");

  EXPECT_EQ(PrefixText(v4, std::vector<std::uint8_t>{255, 255, 255, 0}), "10.1.1.5/24");
  EXPECT_EQ(PrefixText(v4, std::vector<std::uint8_t>{255, 255, 0, 255}), "10.1.1.5/ffff00ff");
  EXPECT_EQ(PrefixText(v4, std::vector<std::uint8_t>{0, 0, 0, 0}), "10.1.1.5/0");
  // An IPv4 address takes the last four bytes of a sixteen-byte mask.
  EXPECT_EQ(PrefixText(mapped, mask24), "10.1.1.5/24");
  EXPECT_EQ(PrefixText(v4, mask24), "10.1.1.5/24");
  // The last four bytes of mask64 are zero, so the IPv4 part gets /0 even though the mask starts
  // with 64 ones.
  EXPECT_EQ(PrefixText(mapped, mask64), "10.1.1.5/0");
  EXPECT_EQ(PrefixText(v6, mask64), "fd00::5/64");
  EXPECT_EQ(PrefixText(v6, holey6), "fd00::5/ffff0000ffff00000000000000000000");
  // In sixteen-byte form mask24 begins with ten zero bytes, so for an IPv6 address it is not a
  // prefix and all 32 hex digits are written.
  EXPECT_EQ(PrefixText(v6, mask24), "fd00::5/00000000000000000000ffffffffff00");
  // Four mask bytes cannot cover an IPv6 address, so the result is empty, not a partial text.
  EXPECT_EQ(PrefixText(v6, std::vector<std::uint8_t>{255, 255, 255, 0}), "");
  EXPECT_EQ(PrefixText(std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{}), "");
}

}  // namespace
}  // namespace tovrik::config::netaddr

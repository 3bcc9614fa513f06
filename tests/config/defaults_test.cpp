/*
 * Checks how default values get into records, first on the real configuration and then on small
 * records made for these tests. Each record type lists its fields with a key, a condition and a
 * default text, and ApplyDefaults() walks that list, converts the texts and descends into nested
 * records. The real record is shared: New() resets and returns it, and Get() returns it as it
 * stands. A test that uses it therefore starts with New(), so that the order of the tests does not
 * matter.
 */
#include "config/defaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/build_paths.h"
#include "config/configuration.h"
#include "yaml/json.h"

namespace tovrik::config {
namespace {

// Takes the bytes as they are, without clearing bits beyond the mask; address and mask should have
// equal length, 4 or 16 bytes.
IPNet Net(std::vector<std::uint8_t> ip, std::vector<std::uint8_t> mask) {
  return IPNet{std::move(ip), std::move(mask)};
}

// The record after defaults, written out field by field.
TovrikYaml ExpectedDefaults() {
  // Starts from an empty record, so a field not set below is expected to be empty in the defaults
  // too.
  TovrikYaml y;
  // Values are given by position, so they must follow the order in which the record declares its
  // fields. The std::nullopt is a switch that has no default and stays absent.
  y.Tovrik = TovrikConf{9873, 9874, true, std::nullopt, 60, true, true, false, ""};
  std::vector<std::uint8_t> v6one(16, 0);
  // Setting just the last of 16 zero bytes gives the IPv6 loopback address, ::1.
  v6one[15] = 1;
  y.API = APIConf{
      false,
      std::nullopt,
      {Net({127, 0, 0, 0}, {255, 0, 0, 0}), Net(v6one, std::vector<std::uint8_t>(16, 0xff))}};
  // One object serves both sections, because they have the same type and start with equal values.
  const DHCPConf dhcp{true, "default", "", "", "", "", "dhcpd"};
  y.DNSMASQ = dhcp;
  y.DHCP = dhcp;
  y.TFTP = TFTPConf{true,
                    kDefaultTftpRoot,
                    "tftp",
                    {{"00:09", "ipxe-snponly-x86_64.efi"},
                     {"00:00", "undionly.kpxe"},
                     {"00:0B", "arm64-efi/snponly.efi"},
                     {"00:07", "ipxe-snponly-x86_64.efi"}}};
  y.NFS = NFSConf{true, {}, "nfsd"};
  // The comparison is by position, so the order of the key types is part of the default.
  y.SSH = SSHConf{{"ed25519", "ecdsa", "rsa", "dsa"}};
  // Just source and destination are set; the other fields, such as the read-only switch, are
  // expected to stay absent.
  MountEntry resolv;
  resolv.Source = "/etc/resolv.conf";
  resolv.Dest = "/etc/resolv.conf";
  y.MountsImage = {resolv};
  // The folders this build holds (config/build_paths.h): the placeholders in a
  // plain build, which Dump.DefaultsGiveTheFixtureByteForByte spells out.
  y.Paths = BuildConfig{kDefaultBindir,       kDefaultSysconfdir,  kDefaultLocalstatedir,
                        kDefaultCachedir,     kDefaultIpxesource,  kDefaultSrvdir,
                        kDefaultFirewallddir, kDefaultSystemddir,  kDefaultDatadir,
                        kDefaultDLOverlaydir, kDefaultDLChrootdir, kDefaultDLProvisiondir,
                        kDefaultDLClientdir};
  return y;
}

TEST(DefaultsTest, NewHoldsEveryDefault) {
  // A reference to the shared record, so New() must not be called again before the last check.
  const TovrikYaml& got = *New();
  const TovrikYaml want = ExpectedDefaults();
  // Section by section first, so that a difference names its section.
  EXPECT_EQ(got.Tovrik, want.Tovrik);
  EXPECT_EQ(got.API, want.API);
  EXPECT_EQ(got.DNSMASQ, want.DNSMASQ);
  EXPECT_EQ(got.DHCP, want.DHCP);
  EXPECT_EQ(got.TFTP, want.TFTP);
  EXPECT_EQ(got.NFS, want.NFS);
  EXPECT_EQ(got.SSH, want.SSH);
  EXPECT_EQ(got.MountsImage, want.MountsImage);
  EXPECT_EQ(got.Paths, want.Paths);
  EXPECT_EQ(got, want);  // the top-level texts and the private fields too
  EXPECT_FALSE(got.InitializedFromFile());
  EXPECT_FALSE(got.Autodetected());
  EXPECT_EQ(got.API->AllowedNets[0].ToText(), "127.0.0.0/8");
  EXPECT_EQ(got.API->AllowedNets[1].ToText(), "::1/128");
}

TEST(DefaultsTest, NewDiscardsWhatTheRecordHeld) {
  TovrikYaml* y = New();
  y->Comment = "set";
  y->Tovrik->Port = 1;
  y->MountsImage.clear();
  y->TFTP.reset();
  // Compares addresses and rebuilds the record in the same step. Pointers taken earlier stay
  // valid, but what they point to is reset, including the section removed above.
  EXPECT_EQ(New(), y);
  EXPECT_EQ(*y, ExpectedDefaults());
}

TEST(DefaultsTest, GetBuildsOnceThenKeeps) {
  TovrikYaml* y = New();
  y->Comment = "kept";
  // Get() must hand back the same object with its changes, as callers rely on it to see what was
  // parsed.
  EXPECT_EQ(Get(), y);
  EXPECT_EQ(Get()->Comment, "kept");
}

TEST(DefaultsTest, IsEmptyCoversEveryField) {
  EXPECT_TRUE(TovrikYaml().IsEmpty());
  EXPECT_FALSE(New()->IsEmpty());
  TovrikYaml y;
  y.PrefixLen6 = "64";
  EXPECT_FALSE(y.IsEmpty());
  TovrikYaml z;
  z.SSH.emplace();  // a present section is not empty, even with nothing in it
  EXPECT_FALSE(z.IsEmpty());
  TovrikYaml read;
  // The read fails for want of the file but still stores the path, so a failed record differs from
  // an untouched one.
  ASSERT_FALSE(read.Read("/nonexistent/tovrik.conf", false).ok());
  EXPECT_FALSE(read.IsEmpty());  // only the private path is set
}

// The list and mapping default texts of a table and of the tables below it.
void CollectJsonTexts(const RecordType& type, std::vector<std::string>& out) {
  for (const Field& field : type.fields) {
    // Texts, integers and switches have plain words as defaults; the remaining kinds are written
    // as JSON. A null pointer means the field has no default.
    if (field.defaultText != nullptr && field.kind != FieldKind::kText &&
        field.kind != FieldKind::kInteger && field.kind != FieldKind::kSwitch) {
      out.emplace_back(field.defaultText);
    }
    // Runs whether or not the field has a default of its own, since a section without one can
    // still contain fields that do.
    if (field.record != nullptr) CollectJsonTexts(*field.record, out);
  }
}

TEST(DefaultsTest, TheTablesJsonTextsReadWithoutTheParser) {
  std::vector<std::string> texts;
  CollectJsonTexts(kRecordType<TovrikYaml>, texts);
  // Keeps the loop below from passing on an empty or nearly empty collection.
  EXPECT_GE(texts.size(), 5u);
  for (const std::string& text : texts) {
    if (text == "[]" || text == "{}") continue;  // applied without reading
    EXPECT_TRUE(yaml::ReadJson(text).has_value()) << text;
  }
}

// Records of this test only, to reach what the real tables do not show.
struct Entry {
  using Self = Entry;
  std::string Source;
  // Zero counts as empty, so a zero set on purpose is also replaced by 7.
  std::int64_t Count = 0;
  std::optional<bool> OnP;
  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(Source, "src key", kNever, kNoDefault),
        TOVRIK_FIELD(Count, "count", kWhenEmpty, "7"),
        TOVRIK_FIELD(OnP, "on", kWhenEmpty, "false"),
    };
  }
  bool operator==(const Entry&) const = default;
};

// Combines the cases ApplyDefaults() must tell apart: a scalar, a list built from JSON, a section
// that is present and one that is absent.
struct Holder {
  using Self = Holder;
  std::int64_t N = 0;
  std::vector<Entry> Entries;
  std::optional<Entry> One;
  std::optional<Entry> Missing;
  static constexpr auto Fields() {
    return std::array{
        TOVRIK_FIELD(N, "n", kWhenEmpty, "-5"),
        TOVRIK_FIELD(Entries, "entries", kWhenEmpty,
                     R"([{"SOURCE": "a"}, {"source": "b", "COUNT": 3, "src key": "ignored"}])"),
        TOVRIK_FIELD(One, "one", kWhenEmpty, kNoDefault),
        TOVRIK_FIELD(Missing, "missing", kWhenEmpty, kNoDefault),
    };
  }
};

TEST(DefaultsTest, JsonMembersMatchNamesAndEntriesGetTheirDefaults) {
  Holder h;
  h.One.emplace();
  h.One->Count = 2;  // a value already held stays
  ASSERT_TRUE(ApplyDefaults(h).ok());
  EXPECT_EQ(h.N, -5);
  // JSON names are matched to field names, ignoring case, and not to YAML keys, so "SOURCE" binds
  // and "src key" does not. The first entry lacks a count and gets 7, the second keeps its 3, and
  // both get false for the switch.
  EXPECT_EQ(h.Entries, (std::vector<Entry>{{"a", 7, false}, {"b", 3, false}}));
  // Source stays empty because its condition is kNever, and the count of 2 is kept.
  EXPECT_EQ(h.One, (Entry{"", 2, false}));
  EXPECT_FALSE(h.Missing.has_value());  // absent sections stay absent

  Holder given;
  given.N = 9;
  // A list that is not empty is not replaced, yet its entries are still visited: the count goes
  // from 0 to 7 and the true switch stays.
  given.Entries = {Entry{"x", 0, true}};
  ASSERT_TRUE(ApplyDefaults(given).ok());
  EXPECT_EQ(given.N, 9);
  EXPECT_EQ(given.Entries, (std::vector<Entry>{{"x", 7, true}}));
}

// Gaps are filled field by field: the first entry gets path and options, while the second keeps
// "/srv" and gets just the options.
TEST(DefaultsTest, ExistingExportEntriesGetDefaults) {
  NFSConf nfs;
  nfs.ExportsExtended = {NFSExportConf{}, NFSExportConf{"/srv", ""}};
  ASSERT_TRUE(ApplyDefaults(nfs).ok());
  EXPECT_EQ(nfs.ExportsExtended,
            (std::vector<NFSExportConf>{{"/dev/null", "rw,sync,no_subtree_check"},
                                        {"/srv", "rw,sync,no_subtree_check"}}));
}

struct BadInteger {
  using Self = BadInteger;
  // Zero, hence empty, so the default text is really converted and its error comes out.
  std::int64_t N = 0;
  static constexpr auto Fields() { return std::array{TOVRIK_FIELD(N, "n", kWhenEmpty, "nine")}; }
};
struct BadList {
  using Self = BadList;
  // The default text breaks off after the comma, so it fails as syntax before any element is
  // stored.
  std::vector<std::string> L;
  static constexpr auto Fields() {
    return std::array{TOVRIK_FIELD(L, "l", kWhenEmpty, R"(["a", )")};
  }
};
struct BadSubnets {
  using Self = BadSubnets;
  // The default text is sound JSON, but a prefix of 33 exceeds the 32 bits of an IPv4 address, so
  // the failure comes from converting the element.
  std::vector<IPNet> L;
  static constexpr auto Fields() {
    return std::array{TOVRIK_FIELD(L, "l", kWhenEmpty, R"(["10.0.0.0/33"])")};
  }
};
struct BadNested {
  using Self = BadNested;
  std::optional<BadInteger> Inner;
  static constexpr auto Fields() {
    return std::array{TOVRIK_FIELD(Inner, "inner", kWhenEmpty, kNoDefault)};
  }
};

template <typename R>
std::string DefaultsError(R r) {
  // Works on a by-value copy, which lets callers pass temporaries although ApplyDefaults()
  // modifies its argument.
  util::Status st = ApplyDefaults(r);
  return st.ok() ? "(no error)" : st.error().message();
}

TEST(DefaultsTest, MalformedDefaultTextsFail) {
  EXPECT_EQ(DefaultsError(BadInteger{}), "default text of n: cannot read \"nine\" as an integer");
  EXPECT_EQ(DefaultsError(BadList{}),
            "default text of l: line 2, column 1: did not find expected node content (while "
            "parsing a flow node at line 2, column 1)");
  EXPECT_EQ(DefaultsError(BadSubnets{}),
            "default text of l: line 1, column 2: [0]: invalid CIDR address: 10.0.0.0/33");
  BadNested nested;
  // The section must be present: an absent one is skipped, and the bad text inside it would never
  // be read. Its key then leads the message as "inner: ".
  nested.Inner.emplace();
  EXPECT_EQ(DefaultsError(nested), "inner: default text of n: cannot read \"nine\" as an integer");
}

}  // namespace
}  // namespace tovrik::config

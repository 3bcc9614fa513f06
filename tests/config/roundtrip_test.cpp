// Writing a record and reading the text back gives the same record.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"

namespace tovrik::config {
namespace {

// Pieces that a reader could misread: quoting and block indicators, words
// that resolve to other kinds, blanks where they matter, escapes, unicode.
const std::vector<std::string> kPieces = {
    "",
    " ",
    "  ",
    "a",
    "word",
    "x y",
    "null",
    "~",
    "Null",
    "true",
    "No",
    "off",
    "y",
    "0x1F",
    "12",
    "-3.5e2",
    "1_000",
    ".inf",
    "-.NaN",
    "0o17",
    "0b11",
    "0777",
    "2024-01-31",
    "2024-1-2 3:4:5",
    "12:30",
    "190:20:30.15",
    "<<",
    "'",
    "''",
    "\"",
    ":",
    ": ",
    " #",
    "#",
    "-",
    "- ",
    "?",
    "? ",
    "---",
    "...",
    "|",
    "|2-",
    ">",
    "@",
    "!",
    "!!binary",
    "%",
    "&a",
    "*a",
    "[",
    "]",
    "{",
    "}",
    ",",
    "`",
    "\\",
    "\\n",
    "\t",
    "\n",
    "\n\n",
    "\r",
    "\r\n",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\xC2\x85",
    "\xE2\x80\xA8",
    "\xEF\xBB\xBF",
    "\xC2\xA0",
    "\x01",
    "\x1B",
    "\x7F",
    std::string(1, '\0'),
    "key: value",
    "a #b",
    "00:0B",
    "00:00",
    "/etc/resolv.conf",
    "@BINDIR@",
};

// Bytes that are no UTF-8.
const std::vector<std::string> kInvalid = {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\x80"};

// Builds random records from a seed, so the seed in a failure message is enough to build the
// record again. Each draw advances the one engine, so adding, removing or reordering draws changes
// what every later field gets.
class Generator {
 public:
  Generator(unsigned seed, bool invalidUtf8, bool allSections = false)
      : rng_(seed), invalidUtf8_(invalidUtf8), allSections_(allSections) {}

  // Gives 0 to n - 1, so n must be at least 1. Chance(15) is true for the draws 0 to 14.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Below(100) < percent; }

  // Joins one to four pieces, so that indicators also meet in combinations no single piece has:
  // "a" and ": " make "a: ". The result can be empty even past the first check, as one piece is
  // the empty string.
  std::string Text() {
    if (Chance(15)) return "";
    std::string s;
    for (int n = 1 + Below(4); n > 0; --n) {
      // The flag is tested first, so a generator of valid text spends no draw here.
      if (invalidUtf8_ && Chance(5)) {
        s += kInvalid[static_cast<std::size_t>(Below(static_cast<int>(kInvalid.size())))];
      } else {
        s += kPieces[static_cast<std::size_t>(Below(static_cast<int>(kPieces.size())))];
      }
    }
    return s;
  }

  // A few keys start with 1000 to 1099 letters, on both sides of the 1024 characters that YAML
  // allows an implicit key.
  std::string Key() {
    if (Chance(3)) return std::string(1000 + static_cast<std::size_t>(Below(100)), 'k') + Text();
    return Text();
  }

  // Zero and the two ends of the range come up once in five draws each; the remaining two draws
  // give a moderate number.
  std::int64_t Integer() {
    switch (Below(5)) {
      case 0:
        return 0;
      case 1:
        return INT64_MIN;
      case 2:
        return INT64_MAX;
      default:
        return std::uniform_int_distribution<std::int64_t>(-100000, 100000)(rng_);
    }
  }

  // Draws 0, 1 and 2 give unset, true and false, since an unset switch must stay distinct from one
  // that is off.
  std::optional<bool> Switch() {
    const int k = Below(3);
    return k == 0 ? std::nullopt : std::optional<bool>(k == 1);
  }

  // Makes zero to three elements, so empty lists are covered as well.
  template <typename T, typename F>
  std::vector<T> List(F make) {
    std::vector<T> v(static_cast<std::size_t>(Below(4)));
    for (auto& e : v) e = make();
    return v;
  }

  // Leaves the section out in about 15 of 100 draws, unless all sections are asked for. Otherwise
  // it starts from a value-initialised T, so a field that fill does not touch keeps the type's own
  // initial value.
  template <typename T, typename F>
  std::optional<T> Section(F fill) {
    if (!allSections_ && Chance(15)) return std::nullopt;
    T t{};
    fill(t);
    return t;
  }

  // A subnet as the reader stores it.
  IPNet Subnet() {
    IPNet n;
    // Parsing clears the host bits, so the value equals what reading its text gives. The IPv6 form
    // starts with fd, which keeps it clear of mapped IPv4 addresses: those are written in IPv4
    // form and would come back with four bytes instead of sixteen.
    const std::string text = Chance(50) ? fmt::format("{}.{}.{}.{}/{}", Below(256), Below(256),
                                                      Below(256), Below(256), Below(33))
                                        : fmt::format("fd{:02x}:{:x}::{:x}/{}", Below(256),
                                                      Below(65536), Below(65536), Below(129));
    EXPECT_TRUE(n.FromText(text).ok()) << text;
    return n;
  }

  // Also fills the DNSMASQ section, so a field added here is tested in both.
  void Fill(DHCPConf& d) {
    d.EnabledP = Switch();
    d.Template = Text();
    d.RangeStart = Text();
    d.RangeEnd = Text();
    d.Range6Start = Text();
    d.Range6End = Text();
    d.SystemdName = Text();
  }

  TovrikYaml Record() {
    TovrikYaml r;
    r.Comment = Text();
    // The network settings in the form the reader normalises them to.
    if (Chance(50)) {
      r.Ipaddr = "10.1.2.3";
      r.Netmask = Chance(50) ? "255.255.0.0" : "";
      r.Network = Chance(50) ? "10.1.0.0" : "";
    }
    r.Fqdn = Text();
    if (Chance(50)) {
      r.Ipaddr6 = "fd00::5";
      r.PrefixLen6 = "64";
    }
    r.Tovrik = Section<TovrikConf>([&](TovrikConf& t) {
      t.Port = Integer();
      t.TLSPort = Integer();
      t.SecureP = Switch();
      t.TLSEnabledP = Switch();
      t.UpdateInterval = Integer();
      t.AutobuildOverlaysP = Switch();
      t.EnableHostOverlayP = Switch();
      t.GrubBootP = Switch();
      t.SystemdName = Text();
    });
    r.API = Section<APIConf>([&](APIConf& a) {
      a.EnabledP = Switch();
      a.TLSEnabledP = Switch();
      a.AllowedNets = List<IPNet>([&] { return Subnet(); });
    });
    r.DNSMASQ = Section<DNSMASQConf>([&](DNSMASQConf& d) { Fill(d); });
    r.DHCP = Section<DHCPConf>([&](DHCPConf& d) { Fill(d); });
    r.TFTP = Section<TFTPConf>([&](TFTPConf& t) {
      t.EnabledP = Switch();
      t.TftpRoot = Text();
      t.SystemdName = Text();
      // Read onto the defaults, an empty table gets the default entries.
      for (int n = Below(5) + (allSections_ ? 1 : 0); n > 0; --n) {
        // The order in which call arguments are evaluated is unspecified. A named value fixes the
        // order of the draws, so that a seed does not depend on the compiler here. If a key comes
        // up twice, its last value stays.
        const std::string value = Text();  // the value first, then its key
        t.IpxeBinaries.insert_or_assign(Key(), value);
      }
    });
    r.NFS = Section<NFSConf>([&](NFSConf& n) {
      n.EnabledP = Switch();
      n.ExportsExtended = List<NFSExportConf>(
          [&] { return NFSExportConf{.Path = Text(), .ExportOptions = Text()}; });
      n.SystemdName = Text();
    });
    r.SSH = Section<SSHConf>(
        [&](SSHConf& s) { s.KeyTypes = List<std::string>([&] { return Text(); }); });
    r.MountsImage = List<MountEntry>([&] {
      // Initialisers in braces are evaluated left to right, so these draws have a fixed order
      // without named values.
      return MountEntry{.Source = Text(),
                        .Dest = Text(),
                        .ReadOnlyP = Switch(),
                        .Options = Text(),
                        .CopyP = Switch()};
    });
    r.Paths = Section<BuildConfig>([&](BuildConfig& b) {
      b.Bindir = Text();
      b.Sysconfdir = Text();
      b.Datadir = Text();
      b.DLClientdir = Text();
    });
    return r;
  }

 private:
  std::mt19937 rng_;
  bool invalidUtf8_;
  bool allSections_;
};

// Compares twice, because each check misses something: a field that Dump leaves out would give
// equal texts yet unequal records. A failed assertion ends the loop at that seed, while a failed
// expectation lets the later seeds run.
void ExpectRoundTrip(bool invalidUtf8) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Generator gen(seed, invalidUtf8);
    const TovrikYaml r = gen.Record();
    auto text = r.Dump();
    ASSERT_TRUE(text.ok());
    // Read onto an empty record, so that a key left out means what it meant
    // in the record written: empty.
    TovrikYaml back;
    const util::Status st = back.Parse(*text, false);
    ASSERT_TRUE(st.ok()) << "seed " << seed << ": " << st.error().message() << "\n" << *text;
    auto again = back.Dump();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *text) << "seed " << seed;
    EXPECT_TRUE(back == r) << "seed " << seed;
  }
}

TEST(RoundTrip, GeneratedRecordsReadBackUnchanged) { ExpectRoundTrip(false); }

// Such texts, keys included, are written as binary scalars.
TEST(RoundTrip, TextsThatAreNoUtf8ReadBackUnchanged) { ExpectRoundTrip(true); }

// Read onto the defaults, as the tool reads its file, a record comes back
// whole: also empty values of fields whose defaults are not empty.
TEST(RoundTrip, GeneratedRecordsReadOntoTheDefaultsComeBack) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    // Every section must be present, because one left out of the text would keep its default here
    // and differ from the absent one written. Every fourth seed mixes in invalid UTF-8, 100 of the
    // 400.
    Generator gen(seed, seed % 4 == 0, /*allSections=*/true);
    const TovrikYaml r = gen.Record();
    auto text = r.Dump();
    ASSERT_TRUE(text.ok());
    // New() is called for each seed, so that nothing read for the previous one remains.
    TovrikYaml& back = *New();
    const util::Status st = back.Parse(*text, false);
    ASSERT_TRUE(st.ok()) << "seed " << seed << ": " << st.error().message() << "\n" << *text;
    EXPECT_TRUE(back == r) << "seed " << seed << "\n" << *text;
  }
}

TEST(RoundTrip, DefaultsReadBackUnchanged) {
  // A copy, so the comparison below does not depend on the process-wide record.
  const TovrikYaml defaults = *New();
  auto text = defaults.Dump();
  ASSERT_TRUE(text.ok());
  // Onto an empty record, so that only what was written can come back.
  TovrikYaml back;
  const util::Status st = back.Parse(*text, false);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_TRUE(back == defaults);
  auto again = back.Dump();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *text);
}

}  // namespace
}  // namespace tovrik::config

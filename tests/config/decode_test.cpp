/*
 * Reads YAML texts onto the default record and pins either the fields that result or the exact
 * wording of the error. The bulk is a table of named cases run by one parameterized test, which
 * parses each text onto the shared record from New() and then looks at it through Get(). Separate
 * tests cover what does not fit the table, such as matching keys by field name, the state after a
 * failure, large inputs and repeated reads. New() resets and hands out the same object, so a test
 * must finish with a result, or copy it, before calling New() or ParseFresh() again.
 */
#include "config/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/build_paths.h"
#include "config/configuration.h"
#include "util/quote.h"
#include "yaml/reader.h"

namespace tovrik::config {
namespace {

// Parses yaml onto a freshly built record, autodetection off.
util::Status ParseFresh(std::string_view yaml) { return New()->Parse(yaml, false); }

// Rows the TFTP section holds by default. They must come back whole when a text gives no rows, so
// several cases compare against this table. defaults_test.cpp spells out the same rows, and the
// two must change together.
const TextTable kDefaultIpxe = {{"00:09", "ipxe-snponly-x86_64.efi"},
                                {"00:00", "undionly.kpxe"},
                                {"00:0B", "arm64-efi/snponly.efi"},
                                {"00:07", "ipxe-snponly-x86_64.efi"}};

// One row of the case table. A non-empty error marks a case that must fail; with an empty one the
// test calls check, so a row must not leave both unset, as calling an empty std::function throws.
struct DecodeCase {
  // Becomes part of the test's name, so it must be unique in the table and use characters
  // GoogleTest accepts there, such as letters and digits.
  const char* name;
  std::string yaml;
  std::function<void(const TovrikYaml&)> check;  // for a case that succeeds
  // Holds a position counted from 1, then the path of keys with list indexes in brackets, then the
  // reason. In "  port: ten" the indent and "port: " fill columns 1 to 8, so the value is reported
  // at column 9.
  std::string error;                             // the whole message, for a case that fails
};

// Leaves error empty, which is what sends the case down the success branch.
DecodeCase Ok(const char* name, std::string yaml, std::function<void(const TovrikYaml&)> check) {
  return {name, std::move(yaml), std::move(check), ""};
}
// The check stays null, since the failure branch returns before it would be called.
DecodeCase Err(const char* name, std::string yaml, std::string error) {
  return {name, std::move(yaml), nullptr, std::move(error)};
}

// readOnly defaults to no value rather than false, so that an entry whose text omits the key
// differs from one that says "readonly: false".
MountEntry Mount(std::string source, std::string dest = "", std::optional<bool> readOnly = {}) {
  MountEntry m;
  m.Source = std::move(source);
  m.Dest = std::move(dest);
  m.ReadOnlyP = readOnly;
  return m;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  // Just the status comes back here; the decoded record is reached later through Get(), which
  // returns the object that New() reset inside ParseFresh().
  util::Status st = ParseFresh(c.yaml);
  if (!c.error.empty()) {
    ASSERT_FALSE(st.ok()) << "expected: " << c.error;
    // Equality rather than a substring match, so a shifted column, a different key path or other
    // quoting fails the case as much as a different reason.
    EXPECT_EQ(st.error().message(), c.error);
    return;
  }
  // Fatal on failure, because a failed parse can leave the record partly written and check would
  // then report misleading differences.
  ASSERT_TRUE(st.ok()) << st.error().message();
  c.check(*Get());
}

// Rows do not depend on each other, since each parse begins from fresh defaults. IntegerFarRight
// puts 9 characters of "tovrik: {", 70000 spaces and 6 characters of "port: " before its value, so
// the expected column is 70016, more than 16 bits can hold. Keys may be written in base64 too:
// cG9ydA== reads as "port", binds that field and counts as a duplicate of a plain "port".
const DecodeCase kCases[] = {
    // Merging onto the defaults.
    Ok("SectionKeepsAbsentKeys", "tovrik:\n  port: 1234\n",
       [](const TovrikYaml& y) {
         EXPECT_EQ(y.Tovrik->Port, 1234);
         // 9874 and the values below it are defaults: a section in the text changes the keys it
         // names, while its other fields and the sections left out stay as they were.
         EXPECT_EQ(y.Tovrik->TLSPort, 9874);
         EXPECT_EQ(y.Tovrik->SecureP, true);
         EXPECT_EQ(y.DHCP->SystemdName, "dhcpd");
       }),
    Ok("ListReplacesWhole", "ssh:\n  key types: [rsa]\n",
       [](const TovrikYaml& y) { EXPECT_EQ(y.SSH->KeyTypes, std::vector<std::string>{"rsa"}); }),
    Ok("EmptyListReplaces", "ssh:\n  key types: []\n",
       [](const TovrikYaml& y) { EXPECT_TRUE(y.SSH->KeyTypes.empty()); }),
    Ok("MountEntriesHoldOnlyWhatIsGiven", "image mounts:\n  - source: /a\n    readonly: yes\n",
       [](const TovrikYaml& y) {
         // The given list replaces the default mount of /etc/resolv.conf, and the missing dest
         // stays empty instead of being filled in.
         EXPECT_EQ(y.MountsImage, std::vector<MountEntry>{Mount("/a", "", true)});
       }),
    Ok("ExportEntriesGetNoDefaults",
       "nfs:\n  export paths:\n    - path: /x\n    - export options: ro\n",
       [](const TovrikYaml& y) {
         // Defaults go in before the text is read, so entries that come from the text keep their
         // gaps. ApplyDefaults() on entries already present would fill them, as
         // ExistingExportEntriesGetDefaults shows.
         EXPECT_EQ(y.NFS->ExportsExtended, (std::vector<NFSExportConf>{{"/x", ""}, {"", "ro"}}));
       }),
    Ok("KeysInAnyOrder",
       "image mounts:\n  - copy: true\n    options: ro\n    source: /a\n    dest: /b\n"
       "    readonly: false\n  - dest: /d\n    source: /c\n",
       [](const TovrikYaml& y) {
         // The two entries list their keys in different orders, and the second omits three of
         // them. Nothing may carry over from the first entry, so Options, CopyP and ReadOnlyP must
         // be unset in the second.
         MountEntry first = Mount("/a", "/b", false);
         first.Options = "ro";
         first.CopyP = true;
         EXPECT_EQ(y.MountsImage, (std::vector<MountEntry>{first, Mount("/c", "/d")}));
       }),
    Ok("DnsmasqSectionHasItsOwnKey", "dnsmasq:\n  template: custom\n",
       [](const TovrikYaml& y) {
         // Both sections have the same record type and equal defaults, so the second check is what
         // shows that the value went to one of them alone.
         EXPECT_EQ(y.DNSMASQ->Template, "custom");
         EXPECT_EQ(y.DHCP->Template, "default");
       }),
    Ok("UnknownKeysIgnored",
       "bogus: [1, {x: y}]\ntovrik:\n  nonsense: {a: b}\n  port: 5\n? [complex, key]\n: v\n",
       [](const TovrikYaml& y) { EXPECT_EQ(y.Tovrik->Port, 5); }),
    Ok("TopLevelTexts", "comment: |\n  two\n  lines\nipaddr: 10.0.0.1\nfqdn: 'h.example'\n",
       [](const TovrikYaml& y) {
         // The "|" block style keeps its line breaks, including the last one, so the text ends in
         // a newline.
         EXPECT_EQ(y.Comment, "two\nlines\n");
         EXPECT_EQ(y.Ipaddr, "10.0.0.1");
         EXPECT_EQ(y.Fqdn, "h.example");
       }),
    Ok("TextTakesAnyScalar", "paths:\n  bindir: 123\n  srvdir: true\n  datadir: \"~\"\n",
       [](const TovrikYaml& y) {
         // The target field decides the reading: 123 and true remain text here, though the same
         // scalars would give an integer or a switch elsewhere.
         EXPECT_EQ(y.Paths->Bindir, "123");
         EXPECT_EQ(y.Paths->Srvdir, "true");
         // Quotes make the tilde a plain character; without them it would be a null and the
         // default would stay.
         EXPECT_EQ(y.Paths->Datadir, "~");
       }),

    // The iPXE table: a given table replaces the defaults, an empty one restores them.
    Ok("IpxeReplacesDefaults", "tftp:\n  ipxe:\n    \"00:01\": a.efi\n    00:0B: b.efi\n",
       [](const TovrikYaml& y) {
         // None of the four default rows survives, even though "00:0B" is also a default key: the
         // table is replaced, not merged by key.
         EXPECT_EQ(y.TFTP->IpxeBinaries, (TextTable{{"00:01", "a.efi"}, {"00:0B", "b.efi"}}));
       }),
    Ok("IpxeEmptyRestoresDefaults", "tftp:\n  ipxe: {}\n",
       [](const TovrikYaml& y) { EXPECT_EQ(y.TFTP->IpxeBinaries, kDefaultIpxe); }),
    Ok("IpxeAbsentRestoresDefaults", "tftp:\n  enabled: false\n",
       [](const TovrikYaml& y) {
         // Even a section that never mentions the table must end with it filled, because the table
         // is set aside during the read and has to be put back.
         EXPECT_EQ(y.TFTP->IpxeBinaries, kDefaultIpxe);
         EXPECT_EQ(y.TFTP->EnabledP, false);
       }),
    Ok("IpxeNullValueIsEmptyText", "tftp:\n  ipxe:\n    \"00:01\": ~\n",
       [](const TovrikYaml& y) {
         // A null value still makes a row. This differs from a text field of a record, where null
         // leaves the held value.
         EXPECT_EQ(y.TFTP->IpxeBinaries, (TextTable{{"00:01", ""}}));
       }),

    // Null values.
    Ok("NullSwitchBecomesAbsent", "tovrik:\n  secure: ~\n  grubboot: null\n",
       [](const TovrikYaml& y) {
         // A switch has three states, and null selects the third. SecureP starts as true, so
         // losing its value shows that null was applied and not skipped.
         EXPECT_FALSE(y.Tovrik->SecureP.has_value());
         EXPECT_FALSE(y.Tovrik->GrubBootP.has_value());
       }),
    Ok("NullLeavesTextIntegerListMapping",
       "tovrik:\n  port: ~\nssh:\n  key types:\ntftp:\n  ipxe: Null\ndhcp:\n  template: NULL\n",
       [](const TovrikYaml& y) {
         // For these kinds null means "not given". "key types:" with nothing after it is a null as
         // well, so the four default key types remain, whereas "[]" would clear them.
         EXPECT_EQ(y.Tovrik->Port, 9873);
         EXPECT_EQ(y.SSH->KeyTypes.size(), 4u);
         EXPECT_EQ(y.TFTP->IpxeBinaries, kDefaultIpxe);
         EXPECT_EQ(y.DHCP->Template, "default");
       }),
    Ok("NullSectionKeepsDefaults", "tovrik:\napi: ~\npaths: null\n",
       [](const TovrikYaml& y) {
         // The sections are optional values, so they must be known to be present before the lines
         // below dereference them.
         ASSERT_TRUE(y.Tovrik && y.API && y.Paths);
         EXPECT_EQ(y.Tovrik->Port, 9873);
         EXPECT_EQ(y.API->AllowedNets.size(), 2u);
         EXPECT_EQ(y.Paths->Sysconfdir, kDefaultSysconfdir);
       }),
    // A null entry of a list of records is an entry with empty fields; one
    // of a list of texts or subnets is dropped, a quoted empty text kept.
    Ok("NullEntries",
       "image mounts:\n  - ~\n  - source: /b\nssh:\n  key types: ['', a, ~, rsa, \"\"]\n",
       [](const TovrikYaml& y) {
         // The null keeps its place in the list, so "/b" is the second entry and not the first.
         EXPECT_EQ(y.MountsImage, (std::vector<MountEntry>{MountEntry{}, Mount("/b")}));
         // Five items go in and four come out: just the bare tilde is dropped, while both quoted
         // empty texts keep their positions.
         EXPECT_EQ(y.SSH->KeyTypes, (std::vector<std::string>{"", "a", "rsa", ""}));
       }),
    Ok("NullSubnetsDropped", "api:\n  allowed subnets: [~, 10.0.0.0/8, null]\n",
       [](const TovrikYaml& y) {
         // Fatal, because the next line indexes the list. Of three items, the two nulls vanish
         // without an error.
         ASSERT_EQ(y.API->AllowedNets.size(), 1u);
         EXPECT_EQ(y.API->AllowedNets[0].ToText(), "10.0.0.0/8");
       }),
    Ok("BinaryText", "comment: !!binary /wA=\nfqdn: !!binary |\n  aG9z\n  dA==\n",
       [](const TovrikYaml& y) {
         // The length is passed because the second byte is zero, and a std::string built from the
         // literal alone would stop there.
         EXPECT_EQ(y.Comment, std::string("\xff\0", 2));
         // The base64 text spans two lines, so the decoder must pass over line breaks: "aG9z"
         // gives "hos" and "dA==" gives "t".
         EXPECT_EQ(y.Fqdn, "host");
       }),
    Err("BinaryTextInvalid", "comment: !!binary aGk*\n",
        "line 1, column 10: comment: cannot read \"aGk*\" as base64 text"),
    Ok("QuotedNullIsText", "comment: \"null\"\n",
       [](const TovrikYaml& y) { EXPECT_EQ(y.Comment, "null"); }),

    // Integers.
    Ok("IntegerForms", "tovrik:\n  port: 0x1F\n  tls port: 0o17\n  update interval: -0b101\n",
       [](const TovrikYaml& y) {
         // Hexadecimal 1F is 31, octal 17 is 15 and binary 101 is 5, with the minus sign standing
         // before the prefix.
         EXPECT_EQ(y.Tovrik->Port, 31);
         EXPECT_EQ(y.Tovrik->TLSPort, 15);
         EXPECT_EQ(y.Tovrik->UpdateInterval, -5);
       }),
    Ok("IntegerQuotedAndSigned", "tovrik:\n  port: \"+42\"\n  tls port: '007'\n",
       [](const TovrikYaml& y) {
         // Quoting does not turn a value into text when the field is an integer; a plus sign and
         // leading zeros are accepted too.
         EXPECT_EQ(y.Tovrik->Port, 42);
         EXPECT_EQ(y.Tovrik->TLSPort, 7);
       }),
    Ok("IntegerLimits", "tovrik:\n  port: 9223372036854775807\n  tls port: -9223372036854775808\n",
       [](const TovrikYaml& y) {
         // Both ends of the 64-bit range must fit. The lowest value has a magnitude one above the
         // highest, so the sign has to count in the range check: 9223372036854775808 without a
         // minus is rejected in IntegerOverflow.
         EXPECT_EQ(y.Tovrik->Port, INT64_MAX);
         EXPECT_EQ(y.Tovrik->TLSPort, INT64_MIN);
       }),
    Err("IntegerWord", "tovrik:\n  port: ten\n",
        "line 2, column 9: tovrik.port: cannot read \"ten\" as an integer"),
    Err("IntegerFarRight", "tovrik: {" + std::string(70000, ' ') + "port: ten}\n",
        "line 1, column 70016: tovrik.port: cannot read \"ten\" as an integer"),
    Err("IntegerFraction", "tovrik:\n  port: 1.5\n",
        "line 2, column 9: tovrik.port: cannot read \"1.5\" as an integer"),
    Err("IntegerBarePrefix", "tovrik:\n  port: 0x\n",
        "line 2, column 9: tovrik.port: cannot read \"0x\" as an integer"),
    Err("IntegerUnderscore", "tovrik:\n  port: 1_000\n",
        "line 2, column 9: tovrik.port: cannot read \"1_000\" as an integer"),
    Err("IntegerEmptyQuoted", "tovrik:\n  port: ''\n",
        "line 2, column 9: tovrik.port: cannot read \"\" as an integer"),
    Err("IntegerOverflow", "tovrik:\n  port: 9223372036854775808\n",
        "line 2, column 9: tovrik.port: \"9223372036854775808\" is out of range for an integer"),
    Err("IntegerHexOverflow", "tovrik:\n  port: 0x10000000000000000\n",
        "line 2, column 9: tovrik.port: \"0x10000000000000000\" is out of range for an integer"),

    // Switches.
    Ok("SwitchOldForms",
       "tovrik:\n  secure: off\n  tls: Yes\n  grubboot: Y\napi:\n  enabled: 'ON'\n",
       [](const TovrikYaml& y) {
         // Accepted words come in lower case, capitalized or all upper case; other mixtures such
         // as "tRUE" fail, and so does the number 1.
         EXPECT_EQ(y.Tovrik->SecureP, false);
         EXPECT_EQ(y.Tovrik->TLSEnabledP, true);
         EXPECT_EQ(y.Tovrik->GrubBootP, true);
         EXPECT_EQ(y.API->EnabledP, true);
       }),
    Err("SwitchRejectsOthers", "tovrik:\n  secure: 1\n",
        "line 2, column 11: tovrik.secure: cannot read \"1\" as a switch (true or false)"),
    Err("SwitchRejectsMixedCase", "tovrik:\n  secure: tRUE\n",
        "line 2, column 11: tovrik.secure: cannot read \"tRUE\" as a switch (true or false)"),

    // Wrong kinds.
    Err("ListForSection", "tovrik: [1]\n",
        "line 1, column 9: tovrik: cannot read a list as a mapping"),
    Err("ScalarForSection", "tovrik: yes\n",
        "line 1, column 9: tovrik: cannot read \"yes\" as a mapping"),
    Err("ListForText", "comment: [a]\n",
        "line 1, column 10: comment: cannot read a list as a text"),
    Err("ScalarForList", "ssh:\n  key types: rsa\n",
        "line 2, column 14: ssh.key types: cannot read \"rsa\" as a list"),
    Err("MappingForSwitch", "nfs:\n  enabled: {a: 1}\n",
        "line 2, column 12: nfs.enabled: cannot read a mapping as a switch (true or false)"),
    Err("ErrorInListEntry", "image mounts:\n  - source: /a\n  - source: [x]\n",
        "line 3, column 13: image mounts[1].source: cannot read a list as a text"),
    Err("ListForIpxe", "tftp:\n  ipxe: [a]\n",
        "line 2, column 9: tftp.ipxe: cannot read a list as a mapping"),
    Err("ListForIpxeValue", "tftp:\n  ipxe:\n    \"00:01\": [a]\n",
        "line 3, column 14: tftp.ipxe.00:01: cannot read a list as a text"),
    Err("ListRoot", "[1, 2]\n", "line 1, column 1: cannot read a list as a mapping"),
    Err("ScalarRoot", "just text\n", "line 1, column 1: cannot read \"just text\" as a mapping"),

    // Subnets.
    Ok("SubnetStoredAsNetwork", "api:\n  allowed subnets: [10.1.2.3/8, \"fd00::1/64\"]\n",
       [](const TovrikYaml& y) {
         // Guards the indexing below; the list given replaces the two default subnets.
         ASSERT_EQ(y.API->AllowedNets.size(), 2u);
         EXPECT_EQ(y.API->AllowedNets[0].ToText(), "10.0.0.0/8");
         // An IPv4 address is held in 4 bytes, not in the 16-byte mapped form, and the expected
         // defaults are written with the same lengths.
         EXPECT_EQ(y.API->AllowedNets[0].IP.size(), 4u);
         EXPECT_EQ(y.API->AllowedNets[1].ToText(), "fd00::/64");
       }),
    Err("SubnetInvalid", "api:\n  allowed subnets:\n    - 127.0.0.0/8\n    - 10.0.0.0/33\n",
        "line 4, column 7: api.allowed subnets[1]: invalid CIDR address: 10.0.0.0/33"),
    Ok("SubnetNullOnly", "api:\n  allowed subnets: [~]\n",
       [](const TovrikYaml& y) { EXPECT_TRUE(y.API->AllowedNets.empty()); }),

    // Duplicate keys, anchors, merge keys, documents, syntax.
    Err("DuplicateKeyInSection", "tovrik:\n  port: 1\n  port: 2\n",
        "line 3, column 3: tovrik: key \"port\" is given twice, first at line 2, column 3"),
    Err("DuplicateIpxeKey", "tftp:\n  ipxe:\n    \"00:01\": a\n    '00:01': b\n",
        "line 4, column 5: tftp.ipxe: key \"00:01\" is given twice, first at line 3, column 5"),
    // Two key texts that read as one key.
    Err("IpxeNullKeyTwice", "tftp:\n  ipxe: {~: a, null: b}\n",
        "line 2, column 16: tftp.ipxe: key \"\" is given twice, first at line 2, column 10"),
    Err("IpxeBinaryKeyTwice", "tftp:\n  ipxe:\n    !!binary YQ==: 1\n    a: 2\n",
        "line 4, column 5: tftp.ipxe: key \"a\" is given twice, first at line 3, column 5"),
    // File text in a message is escaped: it must not drive the terminal.
    Err("EscapeInKeyGivenTwice", "tftp:\n  ipxe:\n    \"\\e[2J\": a\n    \"\\e[2J\": b\n",
        "line 4, column 5: tftp.ipxe: key \"\\x1b[2J\" is given twice, first at line 3, column 5"),
    Err("EscapeInScalar", "tovrik:\n  port: \"1\\r\\e\"\n",
        "line 2, column 9: tovrik.port: cannot read \"1\\r\\x1b\" as an integer"),
    Err("LongScalarCutThenEscaped",
        "tovrik:\n  port: \"" + std::string(63, 'a') + "\\e" + std::string(10, 'b') + "\"\n",
        "line 2, column 9: tovrik.port: cannot read \"" + std::string(63, 'a') +
            "\\x1b...\" as an integer"),
    Ok("IpxeKeysDifferentOnceRead", "tftp:\n  ipxe: {'null': a, ~: b, !!binary YQ==: c}\n",
       [](const TovrikYaml& y) {
         // Duplicates are judged by the key as read, not as written. Quoted 'null' is the text
         // "null", the bare tilde is the empty key and YQ== is "a", so these are three different
         // rows. In IpxeNullKeyTwice the tilde and the bare null both give the empty key and
         // clash.
         EXPECT_EQ(y.TFTP->IpxeBinaries, (TextTable{{"null", "a"}, {"", "b"}, {"a", "c"}}));
       }),
    Ok("BinaryKeyBindsField", "tovrik:\n  !!binary cG9ydA==: 5\n",
       [](const TovrikYaml& y) { EXPECT_EQ(y.Tovrik->Port, 5); }),
    Err("BinaryKeyBindsFieldTwice", "tovrik:\n  port: 1\n  !!binary cG9ydA==: 2\n",
        "line 3, column 3: tovrik: key \"port\" is given twice, first at line 2, column 3"),
    Err("BinaryKeyInvalid", "tovrik:\n  !!binary cG9y*: 2\n",
        "line 2, column 3: tovrik: cannot read \"cG9y*\" as base64 text"),
    Ok("AliasesExpand",
       "templates: {m: &m {source: /a, dest: /b}, dir: &d /srv}\n"
       "image mounts: [*m, *m]\npaths:\n  srvdir: *d\n",
       [](const TovrikYaml& y) {
         // One anchor used twice gives two full entries. The "templates" key matches no field and
         // is ignored, yet anchors defined under it still work.
         EXPECT_EQ(y.MountsImage, (std::vector<MountEntry>(2, Mount("/a", "/b"))));
         EXPECT_EQ(y.Paths->Srvdir, "/srv");
       }),
    Err("AliasedValueErrorNamesUse", "x: &n ten\ntovrik:\n  port: *n\n",
        "line 3, column 9: tovrik.port: cannot read \"ten\" as an integer"),
    Err("MergeKeyRejected", "base: &b {port: 1}\ntovrik:\n  <<: *b\n",
        "line 3, column 3: tovrik: merge keys are not supported"),
    Err("SecondDocumentRejected", "comment: a\n---\ncomment: b\n",
        "line 2, column 1: more than one document is not supported"),
    Err("SyntaxError", "tovrik:\n  port: 1\n bad\n",
        "line 3, column 2: did not find expected key (while parsing a block mapping at line 1, "
        "column 1)"),
    Err("SyntaxErrorNamesKey", "tftp:\n  systemd name: \"abc\n",
        "line 3, column 1: tftp.systemd name: found unexpected end of stream (while scanning a "
        "quoted scalar at line 2, column 17)"),
    Err("EncodingErrorNamesKey", "tovrik:\n  port: 1\ncomment: \"\xff\"\n",
        "line 3, column 11: comment: invalid leading UTF-8 octet"),
};

// The lambda gives each case its own name in place of GoogleTest's running index, so a case can be
// picked by filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DecodeCase>& i) { return i.param.name; });

// Empty input, comments alone, an empty document and a null or empty root are all successes that
// change nothing.
TEST(DecodeNoDocumentTest, KeepsTheDefaults) {
  for (const char* yaml : {"", "# comment only\n", "---\n", "--- ~\n...\n", "~\n", "{}\n"}) {
    // A copy, not a pointer: the New() call below resets the shared object, and comparing it with
    // itself would prove nothing.
    TovrikYaml fresh = *New();
    ASSERT_TRUE(fresh.Parse(yaml, false).ok()) << yaml;
    TovrikYaml expected = *New();
    EXPECT_EQ(fresh, expected) << yaml;
  }
}

// Uses the decoder directly to choose matching by field name, the mode for JSON texts. "source"
// and "Source" then bind one field, so the second is a duplicate although the key texts differ.
TEST(DecodeByNameTest, NamesDifferingInCaseBindOneField) {
  util::Result<yaml::Document> doc =
      yaml::Read(R"([{"source": "/a", "dest": "/b", "Source": "/c"}])");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  std::vector<MountEntry> mounts;
  // The target is a bare list, so the error path begins with the index "[0]" and has no section
  // name before it.
  util::Status st = Decoder(*doc, MatchFields::kByNameIgnoringCase).Decode(doc->Root(), mounts);
  ASSERT_FALSE(st.ok());
  // The first "source" starts after "[{", at column 3, and "Source" starts at column 33; the
  // message names the second and points back to the first.
  EXPECT_EQ(st.error().message(),
            "line 1, column 33: [0]: key \"Source\" is given twice, first at line 1, column 3");
}

// Tries 22 words, each written bare, in double quotes and in single quotes, which makes 66 parses.
TEST(DecodeSwitchTest, EveryAcceptedForm) {
  const std::vector<std::pair<const char*, bool>> forms = {
      {"true", true}, {"True", true},   {"TRUE", true},   {"y", true},      {"Y", true},
      {"yes", true},  {"Yes", true},    {"YES", true},    {"on", true},     {"On", true},
      {"ON", true},   {"false", false}, {"False", false}, {"FALSE", false}, {"n", false},
      {"N", false},   {"no", false},    {"No", false},    {"NO", false},    {"off", false},
      {"Off", false}, {"OFF", false}};
  for (const auto& [form, value] : forms) {
    for (const std::string& written :
         {std::string(form), "\"" + std::string(form) + "\"", "'" + std::string(form) + "'"}) {
      // Start from the opposite value so that a missed write shows.
      TovrikYaml* y = New();
      // Set after New() and before Parse(), as New() would wipe it and Parse() keeps what the
      // record holds.
      y->Tovrik->TLSEnabledP = !value;
      ASSERT_TRUE(y->Parse("tovrik:\n  tls: " + written + "\n", false).ok()) << written;
      EXPECT_EQ(y->Tovrik->TLSEnabledP, value) << written;
    }
  }
}

// An unknown key's path holds the keys as they are; the warning quotes and
// escapes the whole path once.
TEST(DecodeUnknownKeyTest, PathIsQuotedOnce) {
  const struct {
    // The doubled backslashes reach the YAML reader as its own escapes: it turns "a\x01b" into
    // three characters, the middle one a control character.
    std::string yaml;
    // What util::Quote makes of the path, outer quotes included. A key that is a list has no text,
    // so its path is a question mark.
    std::string quoted;
  } cases[] = {
      {"tovirk: 1\n", "\"tovirk\""},
      {"tovrik:\n  bogus: 1\n", "\"tovrik.bogus\""},
      {"tovrik:\n  \"a\\x01b\": 1\n", "\"tovrik.a\\x01b\""},
      {"tovrik:\n  'say \"hi\"': 1\n", "\"tovrik.say \\\"hi\\\"\""},
      {"tovrik:\n  \"a\\u200bb\": 1\n", "\"tovrik.a\\u200bb\""},
      {"image mounts:\n  - source: /a\n  - \"s\\tx\": /c\n", "\"image mounts[1].s\\tx\""},
      {"? [complex, key]\n: v\n", "\"?\""},
  };
  for (const auto& c : cases) {
    TovrikYaml* y = New();
    ASSERT_TRUE(y->Parse(c.yaml, false).ok()) << c.yaml;
    ASSERT_EQ(y->UnknownKeys().size(), 1u) << c.yaml;
    // The test quotes the path itself. A path that had been escaped earlier would have its
    // backslashes doubled here.
    EXPECT_EQ(util::Quote(y->UnknownKeys()[0].path), c.quoted) << c.yaml;
  }
}

// A failed Parse() does not roll back. Keys read before the error keep their new values, and the
// table that was set aside is not put back, so a record must not be used as a configuration after
// a failure.
TEST(DecodeFailureTest, StopsBeforeRestoringIpxe) {
  TovrikYaml* y = New();
  ASSERT_FALSE(y->Parse("tftp:\n  tftproot: /t\n  enabled: maybe\n", false).ok());
  EXPECT_EQ(y->TFTP->TftpRoot, "/t");  // decoded before the failure
  EXPECT_TRUE(y->TFTP->IpxeBinaries.empty());
}

// A file large enough that the tree is given back as it is decoded: what
// follows a long list, and what a message says of keys before it, are read
// as from a small file.
TEST(DecodeLargeFileTest, KeysAfterALongListReadAsInASmallOne) {
  // Has to be a constant expression: the braced conversions to std::size_t and std::uint32_t below
  // would otherwise be narrowing and fail to compile.
  constexpr int kEntries = 40000;
  std::string head = "nfs:\n  export paths:\n";
  for (int i = 0; i < kEntries; ++i) head += "    - path: /srv/e" + std::to_string(i) + "\n";
  head += "image mounts:\n";
  for (int i = 0; i < kEntries; ++i) head += "  - source: /m" + std::to_string(i) + "\n";
  TovrikYaml* y = New();
  ASSERT_TRUE(y->Parse(head + "tftp:\n  ipxe: {\"00:01\": a}\nbogus: 1\n", false).ok());
  // Checked before back() is used, and shows that no entry was lost on the way.
  ASSERT_EQ(y->MountsImage.size(), std::size_t{kEntries});
  EXPECT_EQ(y->MountsImage.back().Source, "/m" + std::to_string(kEntries - 1));
  EXPECT_EQ(y->NFS->ExportsExtended.back().Path, "/srv/e" + std::to_string(kEntries - 1));
  EXPECT_EQ(y->TFTP->IpxeBinaries, (TextTable{{"00:01", "a"}}));
  ASSERT_EQ(y->UnknownKeys().size(), 1u);
  EXPECT_EQ(y->UnknownKeys()[0].line, std::uint32_t{2 * kEntries + 6});

  const std::string line = std::to_string(2 * kEntries + 4);
  EXPECT_EQ(ParseFresh(head + "!!binary bmZz: {}\n").error().message(),
            "line " + line + ", column 1: key \"nfs\" is given twice, first at line 1, column 1");
}

// New() is called once and Parse() twice, since Parse() merges onto whatever the record holds and
// does not return to the defaults by itself.
TEST(DecodeRepeatTest, SecondParseMergesOntoTheFirst) {
  TovrikYaml* y = New();
  ASSERT_TRUE(y->Parse("tovrik:\n  port: 1\ntftp:\n  ipxe: {\"00:01\": a}\n", false).ok());
  ASSERT_TRUE(y->Parse("tovrik:\n  tls port: 2\n", false).ok());
  EXPECT_EQ(y->Tovrik->Port, 1);
  EXPECT_EQ(y->Tovrik->TLSPort, 2);
  // The table set aside is the one the first read gave.
  EXPECT_EQ(y->TFTP->IpxeBinaries, (TextTable{{"00:01", "a"}}));
}

}  // namespace
}  // namespace tovrik::config

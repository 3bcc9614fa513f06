#include <gtest/gtest.h>

#include <string>

#include "config/build_paths.h"
#include "config/configuration.h"
#include "config/fields.h"
#include "support/files.h"
#include "support/folder_text.h"
#include "yaml/writer.h"

namespace tovrik::config {
namespace {

std::string ReadFixture(const std::string& name) {
  return testutil::ReadFile(std::string(TOVRIK_TEST_DATA) + "/" + name);
}

std::string DumpOf(const TovrikYaml& r) {
  auto text = r.Dump();
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : "";
}

// The fixture holds the placeholders; a build with real folders writes its
// folders in their places, so a plain build gives the fixture unchanged.
TEST(Dump, DefaultsGiveTheFixtureByteForByte) {
  std::string expected = ReadFixture("defaults.yaml");
  ASSERT_FALSE(expected.empty());
  for (const BuildPath& path : kBuildPaths) {
    const std::string quoted = testutil::FolderText(path.placeholder);
    const std::size_t at = expected.find(": " + quoted + "\n");
    ASSERT_NE(at, std::string::npos) << quoted << " is not in the fixture";
    expected.replace(at + 2, quoted.size(), testutil::FolderText(path.value));
  }
  EXPECT_EQ(DumpOf(*New()), expected);
}

// The keys of a record's fields are written as they are, without a look at
// their form: each must be one that stands plain.
void ExpectKeysStandPlain(const RecordType& type) {
  for (const Field& field : type.fields) {
    EXPECT_TRUE(yaml::StandsPlainAsKey(field.key)) << field.key;
    if (field.record != nullptr) ExpectKeysStandPlain(*field.record);
  }
}

TEST(Dump, FieldKeysStandPlain) {
  ExpectKeysStandPlain(kRecordType<TovrikYaml>);
  for (const char* key : {"true", "10", "a: b", "- a", "#x", ""}) {
    EXPECT_FALSE(yaml::StandsPlainAsKey(key)) << key;
  }
  EXPECT_FALSE(yaml::StandsPlainAsKey(std::string(1025, 'k')));
}

TEST(Dump, NetworkSettingsComeFirstInFieldOrder) {
  TovrikYaml r = *New();
  r.Network = "10.1.1.0";
  r.Ipaddr = "10.1.1.5";
  r.Netmask = "255.255.255.0";
  EXPECT_TRUE(DumpOf(r).starts_with(
      "ipaddr: 10.1.1.5\nnetmask: 255.255.255.0\nnetwork: 10.1.1.0\ntovrik:\n  port: 9873\n"));

  r.Fqdn = "ctl.example.org";
  r.Ipaddr6 = "fd00::5";
  r.PrefixLen6 = "64";
  r.Comment = "line one\nline two";
  EXPECT_TRUE(DumpOf(r).starts_with(
      "comment: |-\n  line one\n  line two\n"
      "ipaddr: 10.1.1.5\nnetmask: 255.255.255.0\nnetwork: 10.1.1.0\n"
      "fqdn: ctl.example.org\nipaddr6: fd00::5\nprefixlen6: \"64\"\ntovrik:\n"));
}

// A field left out when empty is written when empty if its default is not,
// in the form that reads back empty; the list of image mounts has a default.
TEST(Dump, EmptyAndAbsentSections) {
  TovrikYaml r;
  EXPECT_EQ(DumpOf(r), "image mounts: []\n");

  r.SSH.emplace();
  EXPECT_EQ(DumpOf(r), "ssh:\n  key types: []\nimage mounts: []\n");

  r.TFTP.emplace();
  EXPECT_EQ(DumpOf(r),
            "tftp:\n  enabled: null\n  tftproot: \"\"\n  systemd name: \"\"\n"
            "ssh:\n  key types: []\nimage mounts: []\n");

  r.TFTP->EnabledP = false;
  r.Tovrik.emplace();
  r.Tovrik->TLSEnabledP = false;
  EXPECT_EQ(DumpOf(r),
            "tovrik:\n  port: 0\n  tls port: 0\n  secure: null\n  tls: false\n"
            "  update interval: 0\n  autobuild overlays: null\n  host overlay: null\n"
            "  grubboot: null\n"
            "tftp:\n  enabled: false\n  tftproot: \"\"\n  systemd name: \"\"\n"
            "ssh:\n  key types: []\nimage mounts: []\n");

  // A list entry holds only what it was given.
  TovrikYaml mounts;
  mounts.MountsImage = {MountEntry{}};
  mounts.MountsImage[0].Source = "/a";
  EXPECT_EQ(DumpOf(mounts), "image mounts:\n  - source: /a\n");

  // A section made absent is not written at all.
  TovrikYaml d = *New();
  d.NFS.reset();
  d.DNSMASQ.reset();
  const std::string text = DumpOf(d);
  EXPECT_EQ(text.find("nfs:"), std::string::npos);
  EXPECT_EQ(text.find("dnsmasq:"), std::string::npos);
  EXPECT_NE(text.find("\ntftp:\n"), std::string::npos);
}

TEST(Dump, ListEntriesAndAlwaysWrittenFields) {
  TovrikYaml r;
  r.NFS.emplace();
  r.NFS->ExportsExtended = {{"", ""}, {"/srv", "rw,sync"}};
  r.MountsImage = {{"", "", std::nullopt, "", std::nullopt}, {"/a b", "/c", false, "ro", true}};
  // Defaults are not applied to list entries read from a file, so empty
  // fields of entries are left out as before.
  EXPECT_EQ(DumpOf(r),
            "nfs:\n"
            "  enabled: null\n"
            "  export paths:\n"
            "    - path: \"\"\n"
            "    - path: /srv\n"
            "      export options: rw,sync\n"
            "  systemd name: \"\"\n"
            "image mounts:\n"
            "  - source: \"\"\n"
            "  - source: /a b\n"
            "    dest: /c\n"
            "    readonly: false\n"
            "    options: ro\n"
            "    copy: true\n");
}

TEST(Dump, SubnetsAreWrittenAsTheirNetwork) {
  TovrikYaml r;
  r.API.emplace();
  r.API->AllowedNets.resize(2);
  ASSERT_TRUE(r.API->AllowedNets[0].FromText("10.1.2.3/8").ok());
  ASSERT_TRUE(r.API->AllowedNets[1].FromText("FD00::1/64").ok());
  EXPECT_EQ(DumpOf(r),
            "api:\n  enabled: null\n  allowed subnets:\n    - 10.0.0.0/8\n    - fd00::/64\n"
            "image mounts: []\n");
}

TEST(Dump, IpxeKeysInNaturalOrderQuotedWhereNeeded) {
  TovrikYaml r;
  r.TFTP.emplace();
  r.TFTP->EnabledP = true;
  r.TFTP->IpxeBinaries = {{"00:10", "b"}, {"00:07", "true"}, {"x: y", "a\nb"}, {"00:0A", ""}};
  EXPECT_EQ(DumpOf(r),
            "tftp:\n"
            "  enabled: true\n"
            "  tftproot: \"\"\n"
            "  systemd name: \"\"\n"
            "  ipxe:\n"
            "    00:0A: \"\"\n"
            "    \"00:07\": \"true\"\n"
            "    \"00:10\": b\n"
            "    'x: y': |-\n"
            "      a\n"
            "      b\n"
            "image mounts: []\n");
}

// Keys whose written texts are alike, or read alike, come back apart: a
// binary key beside its base64 text, the empty key beside the null words.
TEST(Dump, TableKeysThatReadAlikeComeBackApart) {
  const TextTable table = {{"\xFF", "a"}, {"/w==", "b"}, {"", "c"},
                           {"~", "d"},    {"null", "e"}, {"a", "f"}};
  TovrikYaml* y = New();
  y->TFTP->IpxeBinaries = table;
  util::Result<std::string> text = y->Dump();
  ASSERT_TRUE(text.ok());
  TovrikYaml* back = New();
  util::Status st = back->Parse(*text, false);
  ASSERT_TRUE(st.ok()) << st.error().message() << "\n" << *text;
  EXPECT_EQ(back->TFTP->IpxeBinaries, table);
}

// Empty values that the file gives for fields with defaults survive a
// write-back: read again, the file means what it meant.
TEST(Dump, EmptyValuesOfDefaultedFieldsReadBack) {
  const struct {
    const char* file;
    const char* written;
  } cases[] = {
      {"dhcp: {enabled: ~}\n", "dhcp:\n  enabled: null\n"},
      {"dhcp:\n  enabled:\n", "dhcp:\n  enabled: null\n"},
      {"api: {allowed subnets: []}\n", "  allowed subnets: []\n"},
      {"api: {allowed subnets: [~]}\n", "  allowed subnets: []\n"},
      {"tovrik: {secure: null}\n", "  secure: null\n"},
      {"tovrik: {port: 0}\n", "tovrik:\n  port: 0\n"},
      {"ssh: {key types: []}\n", "ssh:\n  key types: []\n"},
      {"ssh: {key types: ['', a, ~]}\n", "ssh:\n  key types:\n    - \"\"\n    - a\n"},
      {"paths: {sysconfdir: \"\"}\n", "  sysconfdir: \"\"\n"},
      {"dhcp: {template: \"\"}\n", "  template: \"\"\n"},
      {"image mounts: []\n", "image mounts: []\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TovrikYaml& first = *New();
    ASSERT_TRUE(first.Parse(c.file, false).ok());
    const TovrikYaml read = first;
    const std::string text = DumpOf(read);
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    TovrikYaml& again = *New();
    ASSERT_TRUE(again.Parse(text, false).ok());
    EXPECT_TRUE(again == read) << text;
  }
}

}  // namespace
}  // namespace tovrik::config

#include "config/event_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/decode.h"
#include "yaml/reader.h"

namespace tovrik::config {
namespace {

// The record of defaults, as the file is read onto it.
TovrikYaml Defaults() { return *New(); }

bool Direct(std::string_view text, TovrikYaml& rec, std::vector<UnknownKey>* unknown = nullptr) {
  return DecodeFromEvents(text, kRecordType<TovrikYaml>, &rec, unknown);
}

// What the tree makes of text: the record, or the failure's message.
std::string ByTree(std::string_view text, TovrikYaml& rec, std::vector<UnknownKey>* unknown) {
  util::Result<yaml::Document> doc = yaml::Read(text);
  if (!doc.ok()) return doc.error().message();
  if (!doc->HasRoot()) return "";
  Decoder decoder(*doc, MatchFields::kByKey, unknown);
  util::Status st = decoder.Decode(doc->Root(), rec);
  return st.ok() ? "" : st.error().message();
}

// A record of defaults whose iPXE table is empty, as the file's is read.
TovrikYaml WithoutIpxe() {
  TovrikYaml r = Defaults();
  r.TFTP->IpxeBinaries.clear();
  return r;
}

std::string Mounts(int entries, const std::string& extra) {
  std::string text = "image mounts:\n";
  for (int i = 0; i < entries; ++i) {
    text += "- source: /srv/images/n" + std::to_string(i) + "/rootfs.img\n  dest: /n" +
            std::to_string(i) + "\n";
    if (i % 7 == 3) text += "- ~\n";
  }
  return text + extra;
}

// Lines of text, indented for a literal block, to about size bytes.
std::string LongLines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "  line " + std::to_string(i) + "\n";
  return text;
}

std::string Table(int keys) {
  std::string text = "tftp:\n  ipxe:\n";
  for (int i = 0; i < keys; ++i) text += "    k" + std::to_string(i) + ": v\n";
  return text;
}

// Every text it takes, it decodes as the tree does, and notes the same
// unknown keys: each kind of field, null values and entries, every scalar
// form, flow style, lists long enough to be sized from their first records,
// large tables, keys that name no field and what stands under them.
TEST(DecodeFromEvents, DecodesWhatItTakesAsTheTreeDoes) {
  const std::vector<std::string> texts = {
      "",
      "---\n",
      "~\n",
      "{}\n",
      "# only a comment\n",
      *Defaults().Dump(),
      "comment: |\n  two\n  lines\nipaddr: '10.0.0.1'\nnetmask: \"255.255.255.0\"\nfqdn: null\n",
      "comment: >-\n  folded\n  text\nnetwork: ~\n",
      "tovrik: {port: 0x1F, secure: no, tls port: ~, update interval: '42'}\n",
      "api: {enabled: true, allowed subnets: [10.0.0.0/8, ~, '192.168.0.0/16']}\n",
      "api: {allowed subnets: ~}\ndhcp: ~\nssh: {key types: [rsa, ~, '', ed25519]}\n",
      "tftp:\n  ipxe:\n    00:00: a.kpxe\n    '00:07': ~\n    \"00:09\": ''\n",
      "nfs:\n  export paths:\n  - path: /home\n    export options: rw\n  - ~\n  - {}\n",
      "image mounts: []\n",
      "image mounts: ~\n",
      Mounts(5, ""),
      Mounts(200, "paths: {bindir: /usr/bin}\n"),
      "{ipaddr: 10.1.2.3, image mounts: [{source: /a, readonly: true}, {source: /b, copy: "
      "false}, ~]}\n",
      "tovirk: 1\ntovrik: {bogus: x, port: 1, 'odd key': ~}\n",
      Mounts(40, "paths: {bindir: /usr/bin, sorce: 1}\nlate: ''\n"),
      "nfs:\n  export paths:\n  - path: /a\n  - path: /b\n    sorce: /c\n",
      Table(17),
      Table(2000),
      "tftp: {ipxe: {b: 1, a: 2, '10': ~, '9': x}}\n",
      "unknown: [1, {a: b, ~: c, null: d}, [[]]]\ntovrik: {bogus: {x: [1, 2], y: ~}, port: 3}\n",
      Mounts(40, "later: {a: [1, 2], b: {c: d}}\n"),
      // Texts of megabytes, which the tree keeps apart.
      "comment: |\n" + LongLines(5 << 20) + "ssh: {key types: [" + std::string(5 << 20, 'k') +
          "]}\n",
  };
  for (const std::string& text : texts) {
    TovrikYaml direct = WithoutIpxe();
    TovrikYaml tree = WithoutIpxe();
    std::vector<UnknownKey> directUnknown;
    std::vector<UnknownKey> treeUnknown;
    ASSERT_TRUE(Direct(text, direct, &directUnknown)) << text.substr(0, 200);
    ASSERT_EQ(ByTree(text, tree, &treeUnknown), "") << text.substr(0, 200);
    EXPECT_TRUE(direct == tree) << text.substr(0, 200);
    EXPECT_EQ(*direct.Dump(), *tree.Dump()) << text.substr(0, 200);
    EXPECT_EQ(directUnknown, treeUnknown) << text.substr(0, 200);
  }
  // Onto a table that holds entries, as the defaults are read, tables of a
  // few keys.
  for (const std::string& text : {Table(16), std::string("tftp: {ipxe: {'00:00': x}}\n")}) {
    TovrikYaml direct = Defaults();
    TovrikYaml tree = Defaults();
    ASSERT_TRUE(Direct(text, direct)) << text;
    ASSERT_EQ(ByTree(text, tree, nullptr), "") << text;
    EXPECT_TRUE(direct == tree) << text;
  }
}

// What it leaves to the tree: forms it does not take, and every failure,
// which the tree reports.
TEST(DecodeFromEvents, LeavesTheRestToTheTree) {
  const std::vector<std::string> texts = {
      "ipaddr: &a 10.0.0.1\n",
      "ipaddr: &a 10.0.0.1\nnetwork: *a\n",
      "ipaddr: !!str 10.0.0.1\n",
      "comment: !!binary aGk=\n",
      "tovrik: !custom {port: 1}\n",
      "comment: 'hello!'\n",
      "unknown: {a: 1, a: 2}\n",
      "unknown: [{b: {<<: {}}}]\n",
      "unknown: " + std::string(70, '[') + std::string(70, ']') + "\n",
      "bogus: 1\nbogus: 2\n",
      "{[a]: 1}\n",
      Table(17),
      "tftp: {ipxe: {~: a}}\n",
      "tftp: {ipxe: {a: 1, a: 2}}\n",
      Table(40) + "    k7: again\n",
      "tftp: {ipxe: {a: [1]}}\n",
      "ipaddr: 1\nipaddr: 2\n",
      "<<: {ipaddr: 1}\n",
      "ipaddr: 1\n---\nipaddr: 2\n",
      "ipaddr: [1\n",
      "ipaddr: [1]\n",
      "tovrik: {port: twelve}\n",
      "tovrik: {port: 99999999999999999999}\n",
      "tovrik: {secure: maybe}\n",
      "api: {allowed subnets: [not a subnet]}\n",
      "api: {allowed subnets: [[10.0.0.0/8]]}\n",
      "image mounts: {}\n",
      "image mounts: [[]]\n",
      "image mounts: [{source: /a, source: /b}]\n",
      "hello\n",
      Mounts(100, "paths: {unknown: {a: 1, a: 2}}\n"),
  };
  for (const std::string& text : texts) {
    // Table(17) onto the defaults' table, Table(40) with a key given twice
    // onto an empty one.
    TovrikYaml direct = text.find("again") == std::string::npos ? Defaults() : WithoutIpxe();
    EXPECT_FALSE(Direct(text, direct)) << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace tovrik::config

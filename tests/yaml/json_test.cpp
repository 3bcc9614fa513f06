/*
 * Compares ReadJson with the general YAML reader. For the texts it accepts, both must build the
 * same tree, which Nodes flattens to a string so that kinds, styles, tags and positions are
 * compared at once. For the others it must give no document.
 */
#include "yaml/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrik::yaml {
namespace {

// Every node of the two trees, with its text for a scalar.
std::string Nodes(const Document& doc) {
  std::string out;
  if (!doc.HasRoot()) return out;
  // Next of the root is the index just past its whole subtree, so a flat loop reaches nested nodes
  // without recursion.
  for (Document::Index i = 0, end = doc.Next(doc.Root()); i < end; ++i) {
    const Node& n = doc.At(i);
    out += std::to_string(static_cast<int>(n.kind)) + (n.plain ? "p" : "q") +
           std::to_string(n.tag) + " " + std::to_string(n.line) + ":" +
           std::to_string(doc.Column(n)) + " ";
    out += n.kind == NodeKind::kScalar ? "'" + std::string(doc.Text(n)) + "'"
                                       : std::to_string(n.a) + "/" + std::to_string(n.b);
    out += "\n";
  }
  return out;
}

TEST(JsonTest, GivesTheTreeTheParserGives) {
  for (const char* text : {
           R"(["127.0.0.0/8", "::1/128"])",
           R"({"00:09": "a.efi", "00:00": "undionly.kpxe"})",
           R"([{"source": "/etc/resolv.conf", "dest": "/etc/resolv.conf"}])",
           "[]",
           "{}",
           R"( [ {"n": -5, "on": true, "off": false, "none": null, "x": 1.5e3} ] )",
           "[\n  \"a\",\n\t\"b\"\r\n, [[], {}] ]",
           R"(["q\"b\\s\/n\nt\tr\rb\bf\f"])",
           R"("top")",
           "7",
       }) {
    std::optional<Document> json = ReadJson(text);
    ASSERT_TRUE(json.has_value()) << text;
    util::Result<Document> parsed = Read(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(Nodes(*json), Nodes(*parsed)) << text;
  }
}

// Some of these are valid YAML or even valid JSON, such as {a: 1} and the unicode escape, and are
// declined all the same. The last one nests 101 lists, one more than the 100 flow levels that Read
// allows.
TEST(JsonTest, LeavesOtherTextsToTheParser) {
  for (const std::string& text :
       std::vector<std::string>{"", "[", R"(["a", ])", R"({"a": 1, "a": 2})", R"({a: 1})",
                                R"(["\u0041"])", "[\"\xc3\xa9\"]", "[1] 2", "[a b]", "{\"a\" 1}",
                                "[\"a\nb\"]", std::string(101, '[') + std::string(101, ']')}) {
    EXPECT_FALSE(ReadJson(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tovrik::yaml

/*
 * Tests the YAML reader from text to tree and from text to error message; MustRead and ErrorOf
 * wrap Read for these two outcomes. Nodes are addressed by index: FirstChild steps into a
 * container, Next steps over a whole subtree to what follows it, and Resolve leads from an alias
 * to its anchored node. The Release tests check which nodes can still be read once earlier ones
 * are given back.
 */
#include "yaml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrik::yaml {
namespace {

Document MustRead(std::string_view text) {
  util::Result<Document> doc = Read(text);
  // EXPECT rather than ASSERT, since a fatal check cannot stand in a function that returns a
  // value.
  EXPECT_TRUE(doc.ok()) << doc.error().message();
  return doc.ok() ? std::move(*doc) : Document();
}

std::string ErrorOf(std::string_view text) {
  util::Result<Document> doc = Read(text);
  // A text that unexpectedly reads well then shows as a plain mismatch, and the error of a good
  // result is not touched.
  return doc.ok() ? "(no error)" : doc.error().message();
}

TEST(ReaderTest, TreeKeepsOrderStylesPositionsAndNavigation) {
  Document doc = MustRead("a: 1\nb:\n  - 'x'\n  - [\"y\", z]\n  - |\n    lit\nc: plain\n");
  ASSERT_TRUE(doc.HasRoot());
  const Node& root = doc.At(doc.Root());
  ASSERT_EQ(root.kind, NodeKind::kMapping);
  EXPECT_EQ(root.b, 6u);  // three keys, three values

  std::vector<std::string> keys;
  Document::Index c = Document::FirstChild(doc.Root());
  Document::Index bValue = 0;
  Document::Index lastValue = 0;
  // Keys and values alternate as siblings, hence the step of two. For b, Next(c) gives the list,
  // and Next of the list jumps over its items straight to the key c.
  for (std::uint32_t i = 0; i < root.b; i += 2) {
    keys.emplace_back(doc.Text(doc.At(c)));
    if (keys.back() == "b") bValue = doc.Next(c);
    lastValue = doc.Next(c);
    c = doc.Next(lastValue);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  // The root ends right after its last value, the last node of the text.
  EXPECT_EQ(doc.Text(doc.At(lastValue)), "plain");
  EXPECT_EQ(root.a, lastValue + 1);

  const Node& seq = doc.At(bValue);
  ASSERT_EQ(seq.kind, NodeKind::kSequence);
  EXPECT_EQ(seq.b, 3u);
  EXPECT_EQ(seq.line, 3u);
  EXPECT_EQ(doc.Column(seq), 3u);
  Document::Index x = Document::FirstChild(bValue);
  EXPECT_FALSE(doc.At(x).plain);
  EXPECT_EQ(doc.Text(doc.At(x)), "x");
  Document::Index inner = doc.Next(x);
  ASSERT_EQ(doc.At(inner).kind, NodeKind::kSequence);
  EXPECT_EQ(doc.At(inner).b, 2u);
  Document::Index y = Document::FirstChild(inner);
  EXPECT_FALSE(doc.At(y).plain);
  EXPECT_EQ(doc.At(y).line, 4u);
  EXPECT_EQ(doc.Column(doc.At(y)), 6u);
  EXPECT_TRUE(doc.At(doc.Next(y)).plain);
  Document::Index lit = doc.Next(inner);
  EXPECT_FALSE(doc.At(lit).plain);
  EXPECT_EQ(doc.Text(doc.At(lit)), "lit\n");
  // After the list comes the key "c".
  EXPECT_EQ(doc.Text(doc.At(doc.Next(bValue))), "c");
}

TEST(ReaderTest, NullForms) {
  struct Case {
    const char* text;
    bool null;
  };
  // The plain spellings ~, null, Null and NULL count as null, and so does a missing value. A tag
  // overrides the spelling: !!null makes x null, and !!str makes ~ a string. Quoted text is not
  // null.
  for (const Case& c : std::vector<Case>{{"v: ~", true},
                                         {"v: null", true},
                                         {"v: Null", true},
                                         {"v: NULL", true},
                                         {"v:", true},
                                         {"v: !!null x", true},
                                         {"v: nULL", false},
                                         {"v: 'null'", false},
                                         {"v: \"\"", false},
                                         {"v: !!str ~", false},
                                         {"v: []", false}}) {
    Document doc = MustRead(c.text);
    EXPECT_EQ(doc.IsNull(doc.Next(Document::FirstChild(doc.Root()))), c.null) << c.text;
  }
}

TEST(ReaderTest, EmptyInputsHoldNoDocument) {
  for (const char* text : {"", "# only a comment\n", "\n\n"}) {
    EXPECT_FALSE(MustRead(text).HasRoot()) << text;
  }
  // A document marker alone does start a document, and its root is a null node.
  Document doc = MustRead("---\n");
  ASSERT_TRUE(doc.HasRoot());
  EXPECT_TRUE(doc.IsNull(doc.Root()));
}

TEST(ReaderTest, AliasResolvesToItsAnchor) {
  Document doc = MustRead("a: &x [1, 2]\nb: *x\n");
  Document::Index a = doc.Next(Document::FirstChild(doc.Root()));
  // From the value of a, the first Next reaches the key b and the second its alias. Resolve must
  // give the index of the list itself, not of a copy.
  Document::Index b = doc.Next(doc.Next(a));
  EXPECT_EQ(doc.At(b).kind, NodeKind::kAlias);
  EXPECT_EQ(doc.Resolve(b), a);
  EXPECT_EQ(doc.At(b).line, 2u);
}

// A text of many nodes, in the list under "l".
std::string LongList(std::string_view head, std::string_view tail) {
  // The head shifts the line numbers of the list, and the tail follows it; both add keys to the
  // same root mapping.
  std::string text(head);
  text += "l:\n";
  for (int i = 0; i < 100000; ++i) text += "- entry" + std::to_string(i) + "\n";
  text += tail;
  return text;
}

TEST(ReaderTest, ReleaseGivesBackTheNodesBeforeAndKeepsTheRest) {
  Document doc = MustRead(LongList("", "m: last\n"));
  const Document::Index list = doc.Next(Document::FirstChild(doc.Root()));
  // The entries are scalars without children, so entry n sits n places after the first.
  const Document::Index early = Document::FirstChild(list) + 10000;
  const Document::Index late = Document::FirstChild(list) + 90000;
  ASSERT_EQ(doc.Text(doc.At(early)), "entry10000");
  doc.Release(late);
  EXPECT_EQ(doc.At(early).line, 0u);
  EXPECT_EQ(doc.Text(doc.At(late)), "entry90000");
  EXPECT_EQ(doc.At(late).line, 90002u);
  // The list node itself lies before the released point, yet Next must still lead from it to the
  // key m.
  const Document::Index m = doc.Next(list);
  EXPECT_EQ(doc.Text(doc.At(doc.Next(m))), "last");
}

// A text longer than the size from which the parser's buffer is cut to it.
TEST(ReaderTest, LongTextsReadWhole) {
  std::string text(3 << 20, 'x');
  for (std::size_t i = 0; i < text.size(); i += 1000) text[i] = 'y';
  Document doc = MustRead("a: " + text + "\nb: |\n  " + text + "\n");
  const Document::Index a = Document::FirstChild(doc.Root());
  EXPECT_EQ(doc.Text(doc.At(doc.Next(a))), text);
  const Document::Index second = doc.Next(doc.Next(doc.Next(a)));
  EXPECT_EQ(doc.Text(doc.At(second)), text + "\n");
  // The first given back, the second stays whole.
  doc.Release(second);
  EXPECT_EQ(doc.Text(doc.At(second)), text + "\n");
  // The explicit ? form is needed because YAML limits a key without it to 1024 characters. The
  // message must carry the long key uncut.
  EXPECT_EQ(ErrorOf("? " + text + "\n: 1\n? " + text + "\n: 2\n"),
            "line 3, column 3: key \"" + text + "\" is given twice, first at line 1, column 3");
}

TEST(ReaderTest, ReleaseKeepsAllThatAnAliasCouldName) {
  Document doc = MustRead(LongList("a: &x 1\n", "b: *x\n"));
  const Document::Index list = doc.Next(doc.Next(doc.Next(Document::FirstChild(doc.Root()))));
  const Document::Index early = Document::FirstChild(list) + 10000;
  doc.Release(Document::FirstChild(list) + 90000);
  EXPECT_EQ(doc.Text(doc.At(early)), "entry10000");
  EXPECT_EQ(doc.Text(doc.At(doc.Resolve(doc.Next(doc.Next(list))))), "1");
}

// A message gives the place of the repeated key, then the path of its mapping, such as
// outer.inner, then the place of the first use. At the root the path is left out.
TEST(ReaderTest, DuplicateKeysFailInSmallAndLargeMappings) {
  EXPECT_EQ(ErrorOf("a: 1\nb: 2\n\"a\": 3\n"),
            "line 3, column 1: key \"a\" is given twice, first at line 1, column 1");
  EXPECT_EQ(ErrorOf("outer:\n  inner:\n    k: 1\n    k: 2\n"),
            "line 4, column 5: outer.inner: key \"k\" is given twice, first at line 3, column 5");
  // Keys may repeat in different mappings, also in a list of mappings.
  EXPECT_TRUE(Read("- k: 1\n- k: 2\n").ok());
  EXPECT_EQ(ErrorOf("- k: 1\n- {j: 1, j: 2}\n"),
            "line 2, column 10: [1]: key \"j\" is given twice, first at line 2, column 4");

  std::string big = "m:\n";
  for (int i = 0; i < 200; ++i) big += "  key" + std::to_string(i) + ": v\n";
  EXPECT_TRUE(Read(big).ok());
  EXPECT_EQ(ErrorOf(big + "  key7: again\n"),
            "line 202, column 3: m: key \"key7\" is given twice, first at line 9, column 3");
  // An alias used as a key counts by the text it names.
  EXPECT_EQ(ErrorOf("a: &k x\nm: {x: 1, *k : 2}\n"),
            "line 2, column 11: m: key \"x\" is given twice, first at line 2, column 5");
  // So it does among many keys, and a key that is no text counts as none.
  std::string aliased = "a: &k x\nm:\n";
  for (int i = 0; i < 100; ++i) aliased += "  key" + std::to_string(i) + ": v\n";
  aliased += "  *k : v\n  [x]: v\n";
  for (int i = 100; i < 300; ++i) aliased += "  key" + std::to_string(i) + ": v\n";
  EXPECT_TRUE(Read(aliased).ok());
  EXPECT_EQ(ErrorOf(aliased + "  x: again\n"),
            "line 305, column 3: m: key \"x\" is given twice, first at line 1, column 4");
  // A mapping's key table grows many times, with a long text after the
  // mapping: the keys placed again are found, the first and the last.
  std::string early = "m:\n";
  for (int i = 0; i < 3000; ++i) early += "  key" + std::to_string(i) + ": v\n";
  const std::string rest = "rest: |\n" + std::string(1 << 20, ' ') + "x\n";
  EXPECT_TRUE(Read(early + rest).ok());
  EXPECT_EQ(ErrorOf(early + "  key0: again\n" + rest),
            "line 3002, column 3: m: key \"key0\" is given twice, first at line 2, column 3");
  EXPECT_EQ(ErrorOf(early + "  key2999: again\n" + rest),
            "line 3002, column 3: m: key \"key2999\" is given twice, first at line 3001, column 3");
  // Columns past 65534 are kept whole, as is every column before and after.
  const std::string wide(70000, ' ');
  // Nine characters and the first gap put the first k in column 9 + 70000 + 1 = 70010. Eleven more
  // and the second gap put the other in column 140021.
  EXPECT_EQ(ErrorOf("m: {a: 1," + wide + "k: 1, b: 2," + wide + "k: 2}\n"),
            "line 1, column 140021: m: key \"k\" is given twice, first at line 1, column 70010");
  EXPECT_EQ(ErrorOf("m: {" + wide + "k: 1, b: 2, k: 2}\n"),
            "line 1, column 70017: m: key \"k\" is given twice, first at line 1, column 70005");
  EXPECT_EQ(ErrorOf("m: {k: 1," + wide + "b: 2, k: 2}\n"),
            "line 1, column 70016: m: key \"k\" is given twice, first at line 1, column 5");
}

TEST(ReaderTest, Rejections) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Small text, huge expansion. Expanded, l0 is 11 nodes, l1 is 111 and l4 is 111111. The aliases
  // in l1 to l4 add 123440 nodes and seven of those in l5 add 777777, 901217 together. The eighth
  // passes 1000000, so the error names l5[7].
  std::string bomb = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    bomb += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) bomb += (j ? ", " : "") + prev;
    bomb += "]\n";
  }
  std::string manyKeys;  // beyond the reader's first buffer
  for (int i = 0; i < 3000; ++i) manyKeys += "key" + std::to_string(i) + ": value\n";
  std::string blockDeep;
  // Two characters a level, so the dash that opens level 10001 stands in column 20001.
  for (int i = 0; i < 20000; ++i) blockDeep += "- ";
  blockDeep += "x\n";
  // Paths join keys with dots and put list positions in brackets. Where r is bound three times, *r
  // at index 1 finds the finished scalar 1, but at a[3][0] the name belongs to the inner list,
  // still open, and fails. In the nested case that starts with - x, two outer levels and four
  // spaces come first, so the 9999th dash is level 10001, again in column 20001.
  const std::vector<Case> cases = {
      {"base: &b {port: 1}\ntovrik:\n  <<: *b\n",
       "line 3, column 3: tovrik: merge keys are not supported"},
      {"a: 1\n---\na: 2\n", "line 2, column 1: more than one document is not supported"},
      {"a: *nowhere\n", "line 1, column 4: a: unknown anchor \"nowhere\""},
      // A key that would not print as itself is shown quoted and escaped in the path.
      {"\"a\\eb\": [*x]\n", "line 1, column 10: \"a\\x1bb\"[0]: unknown anchor \"x\""},
      // An anchor names its node only once the node is complete.
      {"a: &r [*r]\n", "line 1, column 8: a[0]: alias \"r\" refers to the node that contains it"},
      {"tovrik: &a {port: 1, x: *a}\n",
       "line 1, column 25: tovrik.x: alias \"a\" refers to the node that contains it"},
      {"a: &r [&r 1, *r, [&q x, *q], &r [*r]]\n",
       "line 1, column 34: a[3][0]: alias \"r\" refers to the node that contains it"},
      {std::string(100000, '['), "line 1, column 101: flow nesting deeper than 100 levels"},
      {std::string(50000, '{'), "line 1, column 101: flow nesting deeper than 100 levels"},
      {blockDeep, "line 1, column 20001: nesting deeper than 10000 levels"},
      // Too deep: the path names the outermost key only.
      {"a:\n  b: " + std::string(200, '['),
       "line 2, column 106: a: flow nesting deeper than 100 levels"},
      {"- x\n- k:\n    " + blockDeep,
       "line 3, column 20001: [1].k: nesting deeper than 10000 levels"},
      {bomb, "line 6, column 45: l5[7]: aliases expand the document to more than 1000000 nodes"},
      {"a: 1\n b: 2\n", "line 2, column 3: mapping values are not allowed in this context"},
      // Syntax and encoding failures name the innermost key being read.
      {"a: [1, 2\n",
       "line 2, column 1: a: did not find expected ',' or ']' (while parsing a flow "
       "sequence at line 1, column 4)"},
      {"tovrik:\n  port: [1\n",
       "line 3, column 1: tovrik.port: did not find expected ',' or ']' (while parsing a flow "
       "sequence at line 2, column 9)"},
      {"tftp:\n  systemd name: \"abc\n",
       "line 3, column 1: tftp.systemd name: found unexpected end of stream (while scanning a "
       "quoted scalar at line 2, column 17)"},
      {"image mounts:\n  - source: /a\n  - source: 'x\n",
       "line 4, column 1: image mounts[1].source: found unexpected end of stream (while scanning "
       "a quoted scalar at line 3, column 13)"},
      {"tovrik:\n  \"port\n",
       "line 3, column 1: tovrik: found unexpected end of stream (while scanning a quoted scalar "
       "at line 2, column 3)"},
      {"a: \"\xff\"\n", "line 1, column 5: a: invalid leading UTF-8 octet"},
      {"comment: \"\xff\"\n", "line 1, column 11: comment: invalid leading UTF-8 octet"},
      // The reader checks bytes ahead of the parse; the path is still where they stand.
      {"k\xc3\xa9: \xc3\xbc\nx:\n  y: [a, \"\xff\"]\n",
       "line 3, column 11: x.y: invalid leading UTF-8 octet"},
      {"a:\n  b\xff: 1\n", "line 2, column 4: a: invalid leading UTF-8 octet"},
      {manyKeys + "late:\n  deep: \xff\n",
       "line 3002, column 9: late.deep: invalid leading UTF-8 octet"},
      {"a: 1\n\xff\n", "line 2, column 1: invalid leading UTF-8 octet"},
  };
  for (const Case& c : cases) {
    std::string got = ErrorOf(c.text);
    // Some inputs run to many thousands of characters, so a failure shows just the first 80.
    EXPECT_EQ(got, c.error) << c.text.substr(0, 80);
  }
}

TEST(ReaderTest, ModestNestingAndAliasesAreFine) {
  // Ninety levels stay below the flow limit of 100, so the limit must not reject them.
  std::string flow = std::string(90, '[') + std::string(90, ']');
  EXPECT_TRUE(Read(flow).ok());
  // Ten aliases of a ten-entry list: a hundred nodes expanded.
  std::string text = "a: &a [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\nb: [";
  for (int i = 0; i < 10; ++i) text += i ? ", *a" : "*a";
  text += "]\n";
  EXPECT_TRUE(Read(text).ok());
}

}  // namespace
}  // namespace tovrik::yaml

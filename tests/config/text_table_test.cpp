/*
 * Holds a table of texts to the behaviour of a simple model built on std::map. Each case lists
 * entries in the order they are set; they enter the table one by one or through a Filler, and the
 * listed result must match the model. A Filler stands in a block of its own, so it is gone before
 * its table is read. Separate tests cover repeated replacement, values that view the table itself,
 * keys without a consistent order, and equality.
 */
#include "config/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "yaml/writer.h"

namespace tovrik::config {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries of a table in its order. The model it must match: std::map with
// insert_or_assign, in byte order, then in the order of the file, keys that
// order does not tell apart staying in byte order.
Entries Listed(const TextTable& t) {
  Entries out;
  for (const auto& [key, value] : t) out.emplace_back(key, value);
  return out;
}
Entries Model(const Entries& set) {
  // The map settles which value stays: a=1, b=2, a=3, b="", a=4 ends as a=4 and b="". The sort
  // below must be stable, or keys that NaturalLess ranks alike could lose their byte order.
  std::map<std::string, std::string> m;
  for (const auto& [key, value] : set) m.insert_or_assign(key, value);
  Entries out(m.begin(), m.end());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return yaml::NaturalLess(a.first, b.first);
  });
  return out;
}

// The name becomes part of the test name, so it must be unique and made of characters that
// GoogleTest accepts there.
struct SetCase {
  const char* name;
  Entries set;  // in the order set
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// entries, some of which hold unprintable bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

const SetCase kSetCases[] = {
    {"Reversed", {{"c", "3"}, {"b", "2"}, {"a", "1"}}},
    {"NaturalOrder",
     {{"00:10", "16"}, {"00:0B", "b"}, {"00:9", "9"}, {"00:00", "0"}, {"x2", "2"}, {"x10", "10"}}},
    {"WrittenOrder", {{"00:0B", "b"}, {"00:00", "0"}, {"00:07", "7"}, {"00:09", "9"}}},
    {"BytesUnsigned",
     {{"\xFF", "ff"},
      {"a", "a"},
      {"\x80", "80"},
      {"B", "B"},
      {"\x7F", "7f"},
      {std::string("a\0b", 3), "nul"},
      {"", "empty"}}},
    {"PrefixesFirst", {{"abc", "3"}, {"a", "1"}, {"ab", "2"}, {"b", "4"}}},
    {"AlikeInTheFirstEightBytes",
     {{"abcdefgh2", "2"},
      {"abcdefgh1", "1"},
      {std::string("abcdefgh\0", 9), "nul"},
      {"abcdefgh", "0"},
      {"abcdefg", "-"}}},
    {"LastValueStays", {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"b", ""}, {"a", "4"}}},
    // Lengths of more than one byte, and a long value replaced by short ones.
    {"LongTexts",
     {{std::string(200, 'k'), std::string(70000, 'v')},
      {"a", std::string(300, 'w')},
      {std::string(200, 'k'), "short"},
      {"z", "z"},
      {std::string(200, 'k'), std::string(129, 'x')}}},
};

class TextTableSetTest : public testing::TestWithParam<SetCase> {};

TEST_P(TextTableSetTest, KeepsKeysInTheOrderOfTheFileWithTheLastValue) {
  const Entries& set = GetParam().set;
  const Entries want = Model(set);

  TextTable one;
  for (const auto& [key, value] : set) one.insert_or_assign(key, value);
  EXPECT_EQ(Listed(one), want) << "insert_or_assign";
  EXPECT_EQ(one.size(), want.size());

  TextTable filled;
  {
    TextTable::Filler add(filled);
    for (const auto& [key, value] : set) add.insert_or_assign(key, value);
  }
  EXPECT_EQ(Listed(filled), want) << "Filler";

  // kEachOnce is only for input without repeated keys, so a case that sets a key twice is left
  // out: LastValueStays sets five entries but wants two.
  if (want.size() == set.size()) {
    TextTable once;
    {
      TextTable::Filler add(once, TextTable::Filler::Keys::kEachOnce);
      for (const auto& [key, value] : set) add.insert_or_assign(key, value);
    }
    EXPECT_EQ(Listed(once), want) << "Filler of keys given once each";
  }

  // A Filler over a table that holds the first half: the entries it adds
  // replace those of their keys.
  TextTable merged;
  // With five entries the first two go in singly and the other three through the Filler. In
  // LastValueStays the Filler thus meets both keys already in the table.
  const std::size_t half = set.size() / 2;
  for (std::size_t i = 0; i < half; ++i) merged.insert_or_assign(set[i].first, set[i].second);
  {
    TextTable::Filler add(merged);
    for (std::size_t i = half; i < set.size(); ++i)
      add.insert_or_assign(set[i].first, set[i].second);
  }
  EXPECT_EQ(Listed(merged), want) << "Filler over a table";
}

INSTANTIATE_TEST_SUITE_P(Cases, TextTableSetTest, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& i) { return i.param.name; });

TEST(TextTableTest, ManyReplacementsKeepTheEntries) {
  TextTable t{{"a", "1"}, {"c", "3"}};
  std::string value;
  for (int i = 0; i < 100; ++i) {
    // Each value is one byte longer than the last, so no replacement fits in the space of the one
    // before. The key lies between two others, whose entries must come through intact.
    value += 'v';
    t.insert_or_assign("b", value);
  }
  EXPECT_EQ(Listed(t), (Entries{{"a", "1"}, {"b", value}, {"c", "3"}}));
}

// A value that views the table's own texts, which the new entry may move.
TEST(TextTableTest, SetsAValueViewingTheTable) {
  TextTable t{{"a", std::string(100, 'x')}};
  // Adds the keys b to u, which with a makes 21 entries. Since a sorts first, begin() gives its
  // value each time.
  for (int i = 0; i < 20; ++i) t.insert_or_assign(std::string(1, 'b' + i), (*t.begin()).second);
  for (const auto& [key, value] : t) EXPECT_EQ(value, std::string(100, 'x')) << key;
  EXPECT_EQ(t.size(), 21u);
}

// "011" < "100" < "11" < "011" in natural order: no order of the three
// keys agrees with it for every pair.
TEST(TextTableTest, KeysRankedInACircleStandOnceEach) {
  const Entries set = {{"011", "a"}, {"100", "b"}, {"11", "c"}, {"011", "last"}};
  TextTable filled;
  {
    TextTable::Filler add(filled);
    for (const auto& [key, value] : set) add.insert_or_assign(key, value);
  }
  TextTable one;
  for (const auto& [key, value] : set) one.insert_or_assign(key, value);
  TextTable reversed;
  {
    TextTable::Filler add(reversed);
    for (auto e = set.rbegin(); e != set.rend(); ++e) add.insert_or_assign(e->first, e->second);
    // Run backwards, the set ends with "011" at "a", so the key is set once more to give all three
    // tables the same final value.
    add.insert_or_assign("011", "last");
  }
  for (const TextTable* t : {&filled, &one, &reversed}) {
    Entries listed = Listed(*t);
    // Sorted before comparing, because no particular order can be expected of these keys, only
    // that each is there once with its last value.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Entries{{"011", "last"}, {"100", "b"}, {"11", "c"}}));
    // The tables must still compare equal, however they were filled.
    EXPECT_EQ(*t, filled);
  }
}

TEST(TextTableTest, EqualByEntriesNotByHowFilled) {
  TextTable reassigned{{"b", "long value that was replaced"}, {"a", "1"}};
  // Replaces a long value by a short one; nothing of the old text may count in the comparison.
  reassigned.insert_or_assign("b", "2");
  TextTable filled;
  {
    TextTable::Filler add(filled);
    add.insert_or_assign("b", "2");
    add.insert_or_assign("a", "1");
  }
  const TextTable plain{{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(reassigned, plain);
  EXPECT_EQ(filled, plain);

  // Each differs from plain in its own way: an entry fewer, an entry more, another value, another
  // key, the values swapped. In the last, key "a1" with an empty value runs together to the same
  // bytes as "a" with "1", so the boundary between key and value must count.
  const TextTable unequal[] = {{{"a", "1"}},
                               {{"a", "1"}, {"b", "2"}, {"c", ""}},
                               {{"a", "1"}, {"b", "3"}},
                               {{"a", "1"}, {"c", "2"}},
                               {{"a", "2"}, {"b", "1"}},
                               {{"a1", ""}, {"b", "2"}}};
  for (const TextTable& other : unequal) {
    // Compared from both sides, so that a table which is merely the beginning of the other is not
    // taken for equal in either direction.
    EXPECT_FALSE(plain == other) << testing::PrintToString(other);
    EXPECT_FALSE(other == plain) << testing::PrintToString(other);
  }
}

}  // namespace
}  // namespace tovrik::config

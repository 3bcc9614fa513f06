/*
 * Checks the table that gives level numbers their names: lookup through EffectiveEntry and
 * LevelName, registration through SetLevelName, and the comparison made by EnabledForLevel. The
 * table is a pair of vectors, levelNums and levelNames, matched by index and sorted by number.
 * Registrations alter it for the whole process, so the fixture saves both vectors before a test
 * and puts them back afterwards. The expected positions all rest on the 17 start-up entries in
 * kTable.
 */
#include "tklog/level_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tklog/tklog.h"

namespace tovrik::tklog {
namespace {

struct Entry {
  Level number;
  std::string name;
};

// The table after start-up, in order.
const std::vector<Entry> kTable = {
    {0, "NOTSET"},    {10, "DEBUG"},       {11, "SECDEBUG"}, {15, "VERBOSE"},  {16, "SECVERBOSE"},
    {20, "INFO"},     {21, "SECINFO"},     {22, "OUT"},      {25, "SERV"},     {29, "ERROUT"},
    {30, "WARN"},     {31, "SECWARN"},     {40, "ERROR"},    {41, "SECERROR"}, {42, "DENIED"},
    {50, "CRITICAL"}, {51, "SECCRITICAL"},
};

// No level lies above this one, so looking it up yields the last entry.
constexpr Level kMax = std::numeric_limits<Level>::max();

// Registrations change process-wide state: every test gets the start-up table.
class LevelTable : public ::testing::Test {
 protected:
  void SetUp() override {
    nums_ = detail::levelNums;
    names_ = detail::levelNames;
  }
  // Both vectors go back together, since a number and its name belong together only by their
  // index.
  void TearDown() override {
    detail::levelNums = nums_;
    detail::levelNames = names_;
  }

  // Counts the entries through the lookup itself: the last start-up entry, 51, is at position 16,
  // which gives 17.
  static std::size_t Size() { return EffectiveEntry(kMax).position + 1; }

 private:
  std::vector<Level> nums_;
  std::vector<std::string> names_;
};

TEST_F(LevelTable, HoldsTheNamedLevelsInOrderAfterStartUp) {
  ASSERT_EQ(Size(), kTable.size());
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const LevelEntry e = EffectiveEntry(kTable[i].number);
    EXPECT_EQ(e.position, i);
    EXPECT_EQ(e.number, kTable[i].number);
    EXPECT_EQ(e.name, kTable[i].name);
  }
  const std::vector<Level> named = {DEBUG,    SECDEBUG, VERBOSE,  SECVERBOSE, INFO,    SECINFO,
                                    OUT,      SERV,     ERROUT,   WARN,       SECWARN, ERROR,
                                    SECERROR, DENIED,   CRITICAL, SECCRITICAL};
  // NOTSET is left out of the list, so constant i belongs to row i + 1: DEBUG, at 0, is checked
  // against row 1, number 10.
  for (std::size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i], kTable[i + 1].number);
  EXPECT_EQ(CurrentLevel(), INFO);
}

// Level 12 is not registered; the first number at or above it is 15, at position 3. Nothing
// reaches 52, so the last entry, 51 at position 16, is used. Negative levels end at the first
// entry.
TEST_F(LevelTable, EffectiveEntryIsFirstAtOrAboveOrTheLast) {
  struct Case {
    Level level;
    std::size_t position;
    Level number;
    std::string name;
  };
  const Case cases[] = {
      {12, 3, 15, "VERBOSE"},
      {20, 5, 20, "INFO"},
      {52, 16, 51, "SECCRITICAL"},
      {60, 16, 51, "SECCRITICAL"},
      {kMax, 16, 51, "SECCRITICAL"},
      {-1, 0, 0, "NOTSET"},
      {std::numeric_limits<Level>::min(), 0, 0, "NOTSET"},
      {1, 1, 10, "DEBUG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const LevelEntry e = EffectiveEntry(c.level);
    EXPECT_EQ(e.position, c.position);
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(LevelName(c.level), c.name);
  }
}

// The size and the names of the neighbours 29 and 31 are checked too, because a name inserted
// instead of replaced would shift those after it.
TEST_F(LevelTable, RegisteringAKnownNumberReplacesItsNameInPlace) {
  EXPECT_EQ(SetLevelName(30, "WARNING"), 30);
  EXPECT_EQ(Size(), kTable.size());
  const LevelEntry e = EffectiveEntry(30);
  EXPECT_EQ(e.position, 10u);
  EXPECT_EQ(e.name, "WARNING");
  EXPECT_EQ(LevelName(29), "ERROUT");
  EXPECT_EQ(LevelName(31), "SECWARN");

  EXPECT_EQ(SetLevelName(0, "ZERO"), 0);
  // Level -7 resolves to the entry for 0, so it shows the new name at once.
  EXPECT_EQ(LevelName(-7), "ZERO");
  EXPECT_EQ(Size(), kTable.size());
}

// With -5 and 13 added the table begins -5, 0, 10, 11, 13, 15, so 13 is at position 4 and 15 moves
// from 3 to 5. Unregistered levels change their names with it: 12 now takes THIRTEEN instead of
// VERBOSE, and 52 takes ABOVE instead of SECCRITICAL.
TEST_F(LevelTable, RegisteringANewNumberInsertsItKeepingOrder) {
  EXPECT_EQ(SetLevelName(13, "THIRTEEN"), 13);
  EXPECT_EQ(SetLevelName(-5, "BELOW"), -5);
  EXPECT_EQ(SetLevelName(60, "ABOVE"), 60);
  EXPECT_EQ(Size(), kTable.size() + 3);

  ASSERT_EQ(detail::levelNums.size(), detail::levelNames.size());
  for (std::size_t i = 1; i < detail::levelNums.size(); ++i) {
    // Strictly less, so a number registered twice would fail here as well.
    EXPECT_LT(detail::levelNums[i - 1], detail::levelNums[i]);
  }
  EXPECT_EQ(EffectiveEntry(-5).position, 0u);
  EXPECT_EQ(LevelName(-1), "NOTSET");
  EXPECT_EQ(EffectiveEntry(13).position, 4u);
  EXPECT_EQ(LevelName(12), "THIRTEEN");
  EXPECT_EQ(LevelName(14), "VERBOSE");
  EXPECT_EQ(EffectiveEntry(15).position, 5u);
  EXPECT_EQ(LevelName(52), "ABOVE");
  EXPECT_EQ(LevelName(kMax), "ABOVE");
  EXPECT_EQ(LevelName(51), "SECCRITICAL");
}

// The current level itself counts as enabled. The test registers nothing and therefore needs no
// fixture, but it relies on the level still being INFO.
TEST(EnabledForLevel, ComparesWithTheCurrentLevel) {
  ASSERT_EQ(CurrentLevel(), INFO);
  EXPECT_TRUE(EnabledForLevel(INFO));
  EXPECT_TRUE(EnabledForLevel(21));
  EXPECT_FALSE(EnabledForLevel(19));
  EXPECT_FALSE(EnabledForLevel(DEBUG));
}

}  // namespace
}  // namespace tovrik::tklog

#include "util/printable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tovrik::util {
namespace {

// The general category of every code point, from Debian's unicode-data.
const char kCategories[] = "/usr/share/unicode/extracted/DerivedGeneralCategory.txt";

// The table holds exactly the letters, marks, numbers, punctuation and
// symbols of the data it was made from, and the ASCII space.
TEST(PrintableTable, MatchesTheUnicodeData) {
  std::ifstream in(kCategories);
  if (!in) GTEST_SKIP() << kCategories << " is missing (package unicode-data)";
  std::string line;
  std::getline(in, line);
  const std::string version =
      "# DerivedGeneralCategory-" + std::string(PrintableUnicodeVersion()) + ".txt";
  if (line != version) {
    GTEST_SKIP() << "the data is not Unicode " << PrintableUnicodeVersion() << " (" << line
                 << "); scripts/make-printable-ranges makes the table anew";
  }
  std::vector<bool> printable(0x110000, false);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t end = 0;
    const unsigned long first = std::stoul(line, &end, 16);
    unsigned long last = first;
    if (line.compare(end, 2, "..") == 0) last = std::stoul(line.substr(end + 2), nullptr, 16);
    const char major = line[line.find(';') + 2];
    const bool shown = std::string_view("LMNPS").find(major) != std::string_view::npos;
    for (unsigned long c = first; c <= last; ++c) printable[c] = shown || c == 0x20;
  }
  std::vector<char32_t> wrong;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (IsPrintable(c) != printable[c]) wrong.push_back(c);
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " code points differ, the first U+" << std::hex
                             << static_cast<unsigned>(wrong.empty() ? 0 : wrong[0]);
}

}  // namespace
}  // namespace tovrik::util

#include "util/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tovrik::util {
namespace {

// A text in which a copy shifted by less than 23 pages, or cut short, shows.
std::string Numbered(std::size_t size) {
  static const std::string period = [] {
    std::string p(23 * 4096, '\0');
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + i % 23 + i / 4096);
    return p;
  }();
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(period, 0, std::min(period.size(), size - text.size()));
  return text;
}

// Below, at and above the size from which the text goes into advised pages,
// onto an empty string, a short one and one that holds a longer text.
TEST(HugePagesTest, AssignTextGivesTheTextWhateverStoodThere) {
  constexpr std::size_t kMB = std::size_t{1} << 20;
  const std::string longer = Numbered(34 * kMB);
  for (std::size_t size :
       {std::size_t{0}, std::size_t{15}, 32 * kMB - 1, 32 * kMB, 33 * kMB + 4097}) {
    const std::string text = Numbered(size);
    for (const std::string& before : {std::string(), std::string("old"), longer}) {
      std::string to = before;
      AssignText(to, text);
      ASSERT_EQ(to.size(), size);
      EXPECT_TRUE(to == text) << size << " onto " << before.size();
      to += 'x';
      EXPECT_EQ(to.back(), 'x');
    }
  }
}

// Advice on a buffer at any offset from a page leaves what it holds, and
// what is written to it after.
TEST(HugePagesTest, AdvisedBufferKeepsItsBytes) {
  const std::string text = Numbered(std::size_t{33} << 20);
  for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{4095}}) {
    std::string buffer(text.size() + offset, ' ');
    AdviseHugePages(buffer.data() + offset, text.size() / 2);
    buffer.replace(offset, text.size(), text);
    AdviseHugePages(buffer.data() + offset, text.size());
    EXPECT_TRUE(std::string_view(buffer).substr(offset) == text) << offset;
  }
}

}  // namespace
}  // namespace tovrik::util

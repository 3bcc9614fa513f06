#include "util/printable.h"

#include <algorithm>
#include <iterator>

namespace tovrik::util {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "util/printable_ranges.inc"

}  // namespace

bool IsPrintable(char32_t c) {
  if (c < 0x7F) return c >= 0x20;
  // The first range that ends at c or after it.
  const auto* r =
      std::lower_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), c,
                       [](const CodeRange& range, char32_t v) { return range.last < v; });
  return r != std::end(kPrintableRanges) && r->first <= c;
}

std::string_view PrintableUnicodeVersion() { return kRangesVersion; }

}  // namespace tovrik::util

#include "util/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tovrik::util {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The C library gives a block of this size or more a mapping of its own,
// whatever blocks it gave and took back before; a smaller one can lie in the
// heap, where the advice would reach the small blocks that later share its
// pages, and cost their frees the splitting of huge pages.
constexpr std::size_t kOwnMapping = std::size_t{32} << 20;

}  // namespace

void AdviseHugePages(void* data, std::size_t bytes) {
  if (bytes < kOwnMapping) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = (start + bytes) & ~std::uintptr_t{kHugePage - 1};
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void AssignText(std::string& to, std::string_view text) {
  if (text.size() >= kOwnMapping && to.capacity() < text.size()) {
    to.clear();
    to.reserve(text.size());
    AdviseHugePages(to.data(), to.capacity());
  }
  to.assign(text);
}

}  // namespace tovrik::util

#include "config/text_table.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>

#include "util/huge_pages.h"
#include "yaml/writer.h"

namespace tovrik::config {
namespace {

// A length is written in groups of 7 bits, lowest first, each byte but the
// last with its high bit set: one byte for a text shorter than 128 bytes.
void PutLength(std::string& out, std::size_t n) {
  char bytes[(sizeof n * 8 + 6) / 7];
  std::size_t k = 0;
  for (; n >= 0x80; n >>= 7) bytes[k++] = static_cast<char>((n & 0x7F) | 0x80);
  bytes[k++] = static_cast<char>(n);
  out.append(bytes, k);
}

// Reads a length at p and moves p past it.
std::size_t GetLength(const char*& p) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return n;
  }
}

// The first 8 bytes of key, shorter keys padded with zero bytes, as a number
// that orders as the bytes do: keys with unlike prefixes compare as these.
std::uint64_t Prefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return prefix;
}

// The order of the file: natural, then by bytes where natural cannot tell.
bool Before(std::string_view a, std::string_view b) {
  if (yaml::NaturalLess(a, b)) return true;
  return !yaml::NaturalLess(b, a) && a < b;
}

}  // namespace

TextTable::TextTable(std::initializer_list<value_type> entries) {
  for (const auto& [key, value] : entries) insert_or_assign(key, value);
}

TextTable::value_type TextTable::EntryAt(std::size_t start) const {
  const char* p = texts_.data() + start;
  const std::size_t keySize = GetLength(p);
  const std::string_view key(p, keySize);
  p += keySize;
  const std::size_t valueSize = GetLength(p);
  return {key, std::string_view(p, valueSize)};
}

std::string_view TextTable::KeyAt(std::size_t start) const {
  const char* p = texts_.data() + start;
  const std::size_t keySize = GetLength(p);
  return {p, keySize};
}

std::size_t TextTable::EntrySize(std::size_t start) const {
  const auto [key, value] = EntryAt(start);
  return static_cast<std::size_t>(value.data() + value.size() - (texts_.data() + start));
}

std::size_t TextTable::Append(std::string_view key, std::string_view value) {
  // Growing the buffer would move texts that key or value view.
  const std::less<const char*> before;
  const char* const first = texts_.data();
  const char* const last = first + texts_.size();
  for (std::string_view text : {key, value}) {
    if (!before(text.data(), first) && before(text.data(), last)) {
      const std::string keyCopy(key);
      const std::string valueCopy(value);
      return Append(keyCopy, valueCopy);
    }
  }
  const std::size_t start = texts_.size();
  PutLength(texts_, key.size());
  texts_.append(key);
  PutLength(texts_, value.size());
  texts_.append(value);
  return start;
}

void TextTable::insert_or_assign(std::string_view key, std::string_view value) {
  // The order need not rank every three keys consistently, so that a search
  // by it could miss the key: it is looked for by its text.
  auto at = std::find_if(starts_.begin(), starts_.end(),
                         [&](std::size_t start) { return KeyAt(start) == key; });
  const bool replaces = at != starts_.end();
  if (!replaces && !starts_.empty() && !Before(KeyAt(starts_.back()), key)) {
    at = std::lower_bound(
        starts_.begin(), starts_.end(), key,
        [this](std::size_t start, std::string_view k) { return Before(KeyAt(start), k); });
  }
  // Should what follows run out of memory, the table keeps its entries.
  const std::size_t start = Append(key, value);
  if (!replaces) {
    starts_.insert(at, start);
    return;
  }
  unused_ += EntrySize(*at);
  *at = start;
  CompactIfHalfUnused();
}

void TextTable::reserve(std::size_t count, std::size_t textBytes) {
  starts_.reserve(starts_.size() + count);
  // Two lengths of a byte each for texts shorter than 128 bytes.
  texts_.reserve(texts_.size() + textBytes + 2 * count);
  util::AdviseHugePages(texts_.data(), texts_.capacity());
}

void TextTable::clear() {
  texts_.clear();
  starts_.clear();
  unused_ = 0;
}

bool TextTable::InOrder(std::size_t from, bool addedOnce) const {
  const std::size_t n = starts_.size();
  for (std::size_t i = from == 0 ? 1 : from; i < n; ++i) {
    if (!Before(KeyAt(starts_[i - 1]), KeyAt(starts_[i]))) return false;
  }
  // Where the order ranks keys in a circle, a key can come back after
  // others: each key once is checked by its hash, for all entries.
  if (n < 3 || from == n || (from == 0 && addedOnce)) return true;
  if (n >= std::numeric_limits<std::uint32_t>::max() / 2) return false;
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  std::vector<std::uint32_t> slots;  // entry number + 1, 0 for a free slot
  try {
    slots.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t mask = size - 1;
  for (std::size_t e = 0; e < n; ++e) {
    const std::string_view key = KeyAt(starts_[e]);
    for (std::size_t i = std::hash<std::string_view>()(key) & mask;; i = (i + 1) & mask) {
      if (slots[i] == 0) {
        slots[i] = static_cast<std::uint32_t>(e + 1);
        break;
      }
      if (KeyAt(starts_[slots[i] - 1]) == key) return false;
    }
  }
  return true;
}

void TextTable::Order(std::size_t from, bool addedOnce) noexcept {
  // A table read as it was written is in order.
  if (InOrder(from, addedOnce)) return;
  // Of two entries with one key, the later one starts later in the buffer.
  const auto before = [this](std::size_t a, std::size_t b) {
    const int order = KeyAt(a).compare(KeyAt(b));
    return order < 0 || (order == 0 && a < b);
  };
  // Sorted beside the first bytes of their keys, most entries compare by a
  // number rather than by texts spread over the buffer: several times
  // faster, for a buffer of twice the starts while it sorts.
  struct Keyed {
    std::uint64_t prefix;
    std::size_t start;
  };
  std::vector<Keyed> keyed;
  try {
    keyed.reserve(starts_.size());
  } catch (const std::bad_alloc&) {
  }
  if (keyed.capacity() < starts_.size()) {
    // Without room for that buffer, by the texts alone.
    std::sort(starts_.begin(), starts_.end(), before);
  } else {
    for (std::size_t start : starts_) keyed.push_back({Prefix(KeyAt(start)), start});
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      return a.prefix != b.prefix ? a.prefix < b.prefix : before(a.start, b.start);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) starts_[i] = keyed[i].start;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    if (i + 1 < starts_.size() && KeyAt(starts_[i]) == KeyAt(starts_[i + 1])) {
      unused_ += EntrySize(starts_[i]);
      continue;
    }
    starts_[kept++] = starts_[i];
  }
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(kept), starts_.end());
  // From byte order, stable: keys that the natural order cannot tell apart
  // stay in byte order, and keys it ranks in a circle stand as the sort
  // leaves them, the same for the same keys however they came.
  std::stable_sort(starts_.begin(), starts_.end(), [this](std::size_t a, std::size_t b) {
    return yaml::NaturalLess(KeyAt(a), KeyAt(b));
  });
}

void TextTable::CompactIfHalfUnused() {
  if (unused_ <= texts_.size() / 2) return;
  std::size_t used = 0;
  for (std::size_t start : starts_) used += EntrySize(start);
  std::string texts;
  texts.reserve(used);
  for (std::size_t& start : starts_) {
    const std::size_t size = EntrySize(start);
    const std::size_t moved = texts.size();
    texts.append(texts_, start, size);
    start = moved;
  }
  texts_.swap(texts);
  unused_ = 0;
}

bool TextTable::operator==(const TextTable& other) const {
  if (size() != other.size()) return false;
  bool alike = true;
  for (std::size_t i = 0; i < starts_.size() && alike; ++i) {
    alike = EntryAt(starts_[i]) == other.EntryAt(other.starts_[i]);
  }
  if (alike) return true;
  // Keys that the order ranks in a circle can stand in another order.
  const auto byBytes = [](const TextTable& t) {
    std::vector<value_type> entries;
    entries.reserve(t.size());
    for (const value_type e : t) entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  return byBytes(*this) == byBytes(other);
}

}  // namespace tovrik::config

#include "config/text_table.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>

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
  auto at = starts_.end();
  if (!starts_.empty() && !(KeyAt(starts_.back()) < key)) {
    at = std::lower_bound(
        starts_.begin(), starts_.end(), key,
        [this](std::size_t start, std::string_view k) { return KeyAt(start) < k; });
  }
  const bool replaces = at != starts_.end() && KeyAt(*at) == key;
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
}

void TextTable::clear() {
  texts_.clear();
  starts_.clear();
  unused_ = 0;
}

void TextTable::Order(std::size_t from) noexcept {
  const auto added = starts_.begin() + static_cast<std::ptrdiff_t>(from);
  // Keys added in ascending order after the table's last need nothing done.
  const auto notBefore = [this](std::size_t a, std::size_t b) { return !(KeyAt(a) < KeyAt(b)); };
  if (std::adjacent_find(from == 0 ? added : added - 1, starts_.end(), notBefore) ==
      starts_.end()) {
    return;
  }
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
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    if (EntryAt(starts_[i]) != other.EntryAt(other.starts_[i])) return false;
  }
  return true;
}

}  // namespace tovrik::config

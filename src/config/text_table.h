#pragma once

// A table of texts by key that costs little more memory than its texts: all
// keys and values sit in one buffer, each entry as its key's length, the key,
// its value's length and the value, and the table keeps only where each entry
// starts, in the order in which the entries are written to the file.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrik::config {

/// Texts by key, each key once, in the order the file holds them: natural key
/// order (yaml::NaturalLess), keys it cannot tell apart in byte order. That
/// order does not always rank three keys consistently ("011" < "100" < "11" <
/// "011"); the entries of such keys stand in an order that agrees with it for
/// each neighbour.
class TextTable {
 public:
  /// An entry's key and value: views of the table's texts, valid until the
  /// table next changes.
  using value_type = std::pair<std::string_view, std::string_view>;

  class const_iterator {
   public:
    value_type operator*() const { return table_->EntryAt(*start_); }
    const_iterator& operator++() {
      ++start_;
      return *this;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    friend class TextTable;
    const_iterator(const TextTable* table, const std::size_t* start)
        : table_(table), start_(start) {}
    const TextTable* table_;
    const std::size_t* start_;
  };
  using iterator = const_iterator;

  /// Adds entries in any order, each as insert_or_assign would, and puts the
  /// table in order once, when it goes out of scope: a large table read in
  /// any order costs a sort, not a move of the entries for each key, and one
  /// read in order, as written, costs no sort. While a Filler lives, the
  /// table is used only through it.
  class Filler {
   public:
    /// Whether the keys added can repeat one another.
    enum class Keys { kAny, kEachOnce };

    explicit Filler(TextTable& table, Keys keys = Keys::kAny)
        : table_(table), from_(table.size()), keys_(keys) {}
    ~Filler() { table_.Order(from_, keys_ == Keys::kEachOnce); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;

    void insert_or_assign(std::string_view key, std::string_view value) {
      table_.starts_.push_back(table_.Append(key, value));
    }

   private:
    TextTable& table_;
    std::size_t from_;  // the entries before it were in order
    Keys keys_;
  };

  TextTable() = default;
  /// The entries given, each set in turn by insert_or_assign.
  TextTable(std::initializer_list<value_type> entries);

  bool empty() const { return starts_.empty(); }
  std::size_t size() const { return starts_.size(); }
  const_iterator begin() const { return {this, starts_.data()}; }
  const_iterator end() const { return {this, starts_.data() + starts_.size()}; }

  /// Gives key the value: a new entry, or the new value of the entry with
  /// that key; linear in the entries, as the entries after a new one move.
  void insert_or_assign(std::string_view key, std::string_view value);
  /// Room for count more entries whose keys and values hold textBytes in all.
  void reserve(std::size_t count, std::size_t textBytes);
  void clear();

  /// The same entries, however each table was filled.
  bool operator==(const TextTable& other) const;

 private:
  value_type EntryAt(std::size_t start) const;
  std::string_view KeyAt(std::size_t start) const;
  // The bytes of the entry at start in the buffer.
  std::size_t EntrySize(std::size_t start) const;
  // Writes an entry at the end of the buffer; gives where it starts.
  std::size_t Append(std::string_view key, std::string_view value);
  // Puts the entries from from on among those before, which are in order;
  // of equal keys the last added stays. With addedOnce, the keys added do
  // not repeat one another.
  void Order(std::size_t from, bool addedOnce) noexcept;
  // Whether the entries from from on, after those before, are in order and
  // hold each key once.
  bool InOrder(std::size_t from, bool addedOnce) const;
  // Drops the texts of replaced entries once they take half the buffer.
  void CompactIfHalfUnused();

  std::string texts_;                // the entries' lengths and texts
  std::vector<std::size_t> starts_;  // where each entry starts in texts_, in key order
  std::size_t unused_ = 0;           // bytes of texts_ that no entry holds
};

}  // namespace tovrik::config

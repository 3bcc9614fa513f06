#pragma once

// The configuration's own YAML emitter: block mappings and lists indented by
// two, scalars quoted only where a reader would otherwise misread them. It
// appends to one string and never fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrik::yaml {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  /// Starts a mapping entry whose key stands at column indent: the key and
  /// its ":". A key too long to stand as an implicit key becomes "? key" with
  /// the ":" on the next line.
  void BeginEntry(std::size_t indent, std::string_view key);
  /// The same for a key known to stand plain (StandsPlainAsKey), as a
  /// record's own keys do: written as it is, without the look at each of its
  /// characters that choosing a key's form takes.
  void BeginPlainEntry(std::size_t indent, std::string_view key);
  /// Starts a list entry whose "-" stands at column indent. A mapping that
  /// follows puts its first key on the same line.
  void BeginItem(std::size_t indent);

  /// Ends the started entry with a text. indent is the column of the entry,
  /// so that the lines of a block scalar stand two columns further in.
  void Text(std::string_view text, std::size_t indent);
  /// Ends the started entry with a token written as it is ("true", "null",
  /// "{}", "[]").
  void Token(std::string_view token);
  void Integer(std::int64_t value);
  /// Ends the started entry's line; a nested block follows.
  void EndLine() {
    afterDash_ = false;
    out_ += '\n';
  }

 private:
  // Writes the indentation of an entry, or the blank after a pending "-".
  void Lead(std::size_t indent);

  std::string& out_;
  bool afterDash_ = false;  // a "-" was written and its entry is still open
};

/// Whether BeginEntry writes key as it is, on the line of its ":".
bool StandsPlainAsKey(std::string_view key);

/// The order of a mapping's keys in the file: digit runs compare as numbers,
/// letters by code.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace tovrik::yaml

#pragma once

// Decoding a YAML node tree onto a record by its field table. Decoding merges
// into what the record holds: a given key replaces its field's value, a
// section decodes into the existing section, a mapping adds entries, a list
// replaces the whole list, unknown keys are ignored, and null leaves a field
// as it was (a switch becomes absent).

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/api_section.h"
#include "config/fields.h"
#include "util/error.h"
#include "yaml/reader.h"

namespace tovrik::config {

/// How mapping keys pick fields: by the field's key (the file), or by the
/// field's name without regard to case (the JSON default texts).
enum class MatchFields { kByKey, kByNameIgnoringCase };

enum class IntegerParse { kOk, kSyntax, kRange };
/// An optional sign, then decimal digits or digits after 0x, 0o or 0b.
IntegerParse ParseInteger(std::string_view text, std::int64_t& out);
/// true for a word of yaml::kTrueWords, false for one of yaml::kFalseWords.
std::optional<bool> ParseSwitch(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

class Decoder {
 public:
  using Index = yaml::Document::Index;

  Decoder(const yaml::Document& doc, MatchFields match) : doc_(doc), match_(match) {}

  util::Status Decode(Index n, std::string& v);
  util::Status Decode(Index n, std::int64_t& v);
  util::Status Decode(Index n, std::optional<bool>& v);
  util::Status Decode(Index n, IPNet& v);
  util::Status Decode(Index n, std::map<std::string, std::string>& v);
  template <typename T>
  util::Status Decode(Index n, std::vector<T>& v);
  template <Record R>
  util::Status Decode(Index n, std::optional<R>& v);
  template <Record R>
  util::Status Decode(Index n, R& v);

 private:
  static constexpr Index kNoKey = std::numeric_limits<Index>::max();

  /// The text of a scalar key, read as a text value reads (a !!binary key is
  /// decoded, into scratch).
  util::Status KeyText(Index keyNode, std::string& scratch, std::string_view& key);
  bool IsBinary(const yaml::Node& node) const;
  /// "cannot read WHAT as EXPECTED" at n.
  util::Error Mismatch(Index n, std::string_view expected) const;
  util::Error Fail(Index n, std::string_view message) const;
  bool Matches(std::string_view key, std::string_view name, std::string_view given) const {
    return match_ == MatchFields::kByKey ? key == given : EqualsIgnoringCase(name, given);
  }

  const yaml::Document& doc_;
  MatchFields match_;
  std::vector<yaml::PathSegment> path_;
};

template <typename T>
util::Status Decoder::Decode(Index n, std::vector<T>& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return {};
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kSequence) return Mismatch(n, "a list");
  v.clear();
  v.reserve(node.b);
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < node.b; ++i, c = doc_.Next(c)) {
    path_.push_back({{}, i});
    util::Status st = Decode(c, v.emplace_back());
    path_.pop_back();
    if (!st.ok()) return st;
  }
  return {};
}

template <Record R>
util::Status Decoder::Decode(Index n, std::optional<R>& v) {
  // A null section keeps what it holds, so no later step meets it absent.
  if (doc_.IsNull(n)) return {};
  if (doc_.At(doc_.Resolve(n)).kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  if (!v) v.emplace();
  return Decode(n, *v);
}

template <Record R>
util::Status Decoder::Decode(Index n, R& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return {};
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  // The key that bound each field so far: two key texts may bind one field
  // (names matched without case, a !!binary key).
  std::array<Index, FieldCount<R>()> bound;
  bound.fill(kNoKey);
  std::string scratch;
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < node.b; i += 2) {
    Index keyNode = c;
    Index value = doc_.Next(keyNode);
    c = doc_.Next(value);
    if (doc_.At(doc_.Resolve(keyNode)).kind != yaml::NodeKind::kScalar) continue;
    std::string_view key;
    if (util::Status st = KeyText(keyNode, scratch, key); !st.ok()) return st;
    std::size_t fieldIndex = 0;
    bool found = false;
    util::Status st;
    ForEachField<R>([&](const auto& field) {
      const std::size_t f = fieldIndex++;
      if (found || !Matches(field.key, field.name, key)) return;
      found = true;
      if (bound[f] != kNoKey) {
        st = Fail(keyNode, yaml::GivenTwice(key, doc_.At(bound[f])));
        return;
      }
      bound[f] = keyNode;
      path_.push_back({field.key});
      st = Decode(value, field.of(v));
      path_.pop_back();
    });
    if (!st.ok()) return st;
  }
  return {};
}

}  // namespace tovrik::config

#pragma once

// Decoding a YAML node tree onto a record by its field table. Decoding merges
// into what the record holds: a given key replaces its field's value, a
// section decodes into the existing section, a mapping adds entries, a list
// replaces the whole list, unknown keys are ignored, and null leaves a field
// as it was (a switch becomes absent).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/fields.h"
#include "config/text_table.h"
#include "config/unknown_key.h"
#include "util/error.h"
#include "yaml/reader.h"

namespace tovrik::config {

class DeferredDefaults;

/// How mapping keys pick fields: by the field's key (the file), or by the
/// field's name without regard to case (the JSON default texts).
enum class MatchFields { kByKey, kByNameIgnoringCase };

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// "tovrik.bogus", "image mounts[2].sorce": the keys as they are, for a
/// message that quotes the whole path once.
std::string KeyPath(const std::vector<yaml::PathSegment>& path);

class Decoder {
 public:
  using Index = yaml::Document::Index;

  /// With unknown set, the keys that name no field are added to it.
  Decoder(const yaml::Document& doc, MatchFields match, std::vector<UnknownKey>* unknown = nullptr)
      : doc_(doc), match_(match), unknown_(unknown) {}

  /// Lets the decoder give back the memory of what it has decoded of doc, the
  /// document it decodes, entry by entry of its lists and tables.
  void ReleaseAsDecoded(yaml::Document& doc) { release_ = &doc; }
  /// Notes in deferred each list the document gives, which replaces its default.
  void NoteGivenLists(DeferredDefaults& deferred) { deferred_ = &deferred; }

  /// Decodes node n onto the value of field, which value points to.
  util::Status DecodeField(Index n, const Field& field, void* value);
  /// Decodes node n, a mapping, onto rec, a record of type.
  util::Status DecodeRecord(Index n, const RecordType& type, void* rec);

  template <Record R>
  util::Status Decode(Index n, R& v) {
    return DecodeRecord(n, kRecordType<R>, &v);
  }
  template <Record R>
  util::Status Decode(Index n, std::vector<R>& v) {
    return DecodeRecordList(n, kRecordType<R>, fields_detail::kListOps<R>, &v);
  }
  util::Status Decode(Index n, std::string& v);
  util::Status Decode(Index n, std::int64_t& v);
  util::Status Decode(Index n, std::optional<bool>& v);
  util::Status Decode(Index n, IPNet& v);
  util::Status Decode(Index n, TextTable& v);
  util::Status Decode(Index n, std::vector<std::string>& v);
  util::Status Decode(Index n, std::vector<IPNet>& v);

 private:
  util::Status DecodeSection(Index n, const RecordType& type, const SectionOps& ops, void* section);
  util::Status DecodeRecordList(Index n, const RecordType& type, const ListOps& ops, void* list);
  template <typename T>
  util::Status DecodeList(Index n, std::vector<T>& v);

  /// The text of a scalar key, read as a text value reads (a !!binary key is
  /// decoded, into scratch).
  util::Status KeyText(Index keyNode, std::string& scratch, std::string_view& key);
  /// Node n read as a text: a view of the document's text, or of scratch
  /// where it had to be decoded (null, !!binary).
  util::Status TextView(Index n, std::string& scratch, std::string_view& v);
  bool IsBinary(const yaml::Node& node) const;
  /// "cannot read WHAT as EXPECTED" at n.
  util::Error Mismatch(Index n, std::string_view expected) const;
  util::Error Fail(Index n, std::string_view message) const;
  bool Matches(const Field& field, std::string_view given) const {
    return match_ == MatchFields::kByKey ? field.key == given
                                         : EqualsIgnoringCase(field.name, given);
  }

  void NoteUnknown(Index keyNode);
  // Before the entry at node i of a list or table: what comes before it has
  // been decoded. The nodes of the entries' list, and of the mappings and
  // lists around it, are not read again: what is needed of them is copied.
  void Decoded(Index i) {
    if (release_ != nullptr) release_->Release(i);
  }

  const yaml::Document& doc_;
  MatchFields match_;
  std::vector<UnknownKey>* unknown_;
  std::vector<yaml::PathSegment> path_;
  yaml::Document* release_ = nullptr;
  DeferredDefaults* deferred_ = nullptr;
};

}  // namespace tovrik::config

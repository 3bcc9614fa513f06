#include "config/event_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/decode.h"
#include "util/huge_pages.h"
#include "util/integer_text.h"
#include "util/switch.h"
#include "yaml/events.h"
#include "yaml/reader.h"
#include "yaml/words.h"

namespace tovrik::config {
namespace {

using yaml::EventKind;

// A table read onto one that holds entries is left to the tree past this
// many keys, which its key set checks.
constexpr std::size_t kTableKeys = 16;
// Under a key that names no field, nodes nested deeper are left to the tree.
constexpr std::size_t kSkipDepth = 64;
// A list of records or a table is sized after this many entries, from their
// length in the text.
constexpr std::size_t kSampleRecords = 16;
// The room reserved for the rest of a list is at most one record for this
// many bytes of the rest of the text.
constexpr std::uint64_t kLeastRecordBytes = 16;

class EventDecoder {
 public:
  EventDecoder(std::string_view data, std::vector<UnknownKey>* unknown, DeferredDefaults* deferred)
      : events_(data), size_(data.size()), unknown_(unknown), deferred_(deferred) {}

  bool Document(const RecordType& type, void* rec) {
    if (!Pull() || e_.kind != EventKind::kStreamStart || !Pull()) return false;
    if (e_.kind == EventKind::kStreamEnd) return true;
    if (e_.kind != EventKind::kDocumentStart || !Pull() || !Record(type, rec)) return false;
    if (!Pull() || e_.kind != EventKind::kDocumentEnd) return false;
    // A second document is refused, by the tree.
    return Pull() && e_.kind == EventKind::kStreamEnd;
  }

 private:
  bool Pull() { return events_.Next(e_); }

  bool Scalar() const { return e_.kind == EventKind::kScalar && !e_.decorated; }
  // An untagged plain null word, as Document::IsNull reads it.
  bool Null() const { return Scalar() && e_.plain && yaml::IsNullWord(e_.text); }
  bool Key() const { return Scalar() && !(e_.plain && e_.text == yaml::kMergeKey); }

  bool Record(const RecordType& type, void* rec) {
    if (Null()) return true;
    if (e_.kind != EventKind::kMappingStart || e_.decorated) return false;
    const std::size_t fields = type.fields.size();
    std::uint64_t bound = 0;
    std::size_t next = 0;
    std::vector<std::string> unknown;  // the mapping's keys that name no field
    for (;;) {
      if (!Pull()) return false;
      if (e_.kind == EventKind::kMappingEnd) return true;
      if (!Key()) return false;
      std::size_t at = fields;
      for (std::size_t k = 0; k < fields && at == fields; ++k) {
        const std::size_t f = k + next < fields ? k + next : k + next - fields;
        if (type.fields[f].key == e_.text) at = f;
      }
      if (at == fields) {
        if (!Unknown(unknown)) return false;
        continue;
      }
      if ((bound >> at & 1) != 0) return false;
      bound |= std::uint64_t{1} << at;
      next = at + 1;
      const Field& field = type.fields[at];
      path_.push_back({field.key});
      if (!Pull() || !Value(field, field.in(rec))) return false;
      path_.pop_back();
    }
  }

  // A key that names no field, noted where it stands; its value is passed
  // over.
  bool Unknown(std::vector<std::string>& seen) {
    for (const std::string& key : seen) {
      if (key == e_.text) return false;
    }
    seen.emplace_back(e_.text);
    if (unknown_ != nullptr) {
      path_.push_back({seen.back()});
      unknown_->push_back({e_.line, e_.column, KeyPath(path_)});
      path_.pop_back();
    }
    return Pull() && Skip(0);
  }

  // Passes over a node, with the checks the tree makes of it: no key twice
  // in a mapping, no merge key. One nested deeper is left to the tree.
  bool Skip(std::size_t depth) {
    if (e_.kind == EventKind::kScalar) return !e_.decorated;
    if (e_.decorated || depth == kSkipDepth) return false;
    if (e_.kind == EventKind::kSequenceStart) {
      for (;;) {
        if (!Pull()) return false;
        if (e_.kind == EventKind::kSequenceEnd) return true;
        if (!Skip(depth + 1)) return false;
      }
    }
    if (e_.kind != EventKind::kMappingStart) return false;
    std::unordered_set<std::string> keys;
    for (;;) {
      if (!Pull()) return false;
      if (e_.kind == EventKind::kMappingEnd) return true;
      if (e_.kind == EventKind::kScalar) {
        if (!Key() || !keys.emplace(e_.text).second) return false;
      } else if (!Skip(depth + 1)) {  // a list or mapping as a key
        return false;
      }
      if (!Pull() || !Skip(depth + 1)) return false;
    }
  }

  bool Value(const Field& field, void* value) {
    if (deferred_ != nullptr && IsList(field.kind) && e_.kind == EventKind::kSequenceStart) {
      deferred_->Drop(field);
    }
    switch (field.kind) {
      case FieldKind::kText:
        if (!Scalar()) return false;
        if (!Null()) util::AssignText(*static_cast<std::string*>(value), e_.text);
        return true;
      case FieldKind::kInteger:
        if (!Scalar()) return false;
        return Null() ||
               util::ParseInteger(e_.text, util::kYamlIntegers,
                                  *static_cast<std::int64_t*>(value)) == util::IntegerParse::kOk;
      case FieldKind::kSwitch: {
        if (!Scalar()) return false;
        auto& v = *static_cast<std::optional<bool>*>(value);
        if (Null()) {
          v.reset();
          return true;
        }
        const std::optional<bool> b = util::ParseSwitch(e_.text, yaml::kSwitchWords);
        if (!b) return false;
        v = b;
        return true;
      }
      case FieldKind::kTextList:
        return List(*static_cast<std::vector<std::string>*>(value));
      case FieldKind::kSubnetList:
        return List(*static_cast<std::vector<IPNet>*>(value));
      case FieldKind::kTextMap:
        return Table(*static_cast<TextTable*>(value));
      case FieldKind::kSection: {
        if (Null()) return true;
        if (e_.kind != EventKind::kMappingStart) return false;
        void* rec = field.section->value(value);
        if (rec == nullptr) rec = field.section->emplace(value);
        return Record(*field.record, rec);
      }
      case FieldKind::kRecordList:
        if (Null()) return true;
        if (e_.kind != EventKind::kSequenceStart || e_.decorated) return false;
        return RecordList(*field.record, *field.list, value);
    }
    return false;
  }

  // The records of a list. Once the first few are read, the list is sized
  // for as many as the rest of the text would hold at their length: a list
  // that grew by doubling would hold its records twice while it moved them.
  // Room reserved beyond the last record is never written, and costs no
  // memory.
  bool RecordList(const RecordType& type, const ListOps& ops, void* list) {
    const std::size_t start = e_.at;
    ops.clear(list);
    for (std::size_t count = 0;; ++count) {
      if (!Pull()) return false;
      if (e_.kind == EventKind::kSequenceEnd) return true;
      if (count == kSampleRecords) {
        try {
          ops.reserve(list, count + ExpectedMore(count, start));
        } catch (const std::bad_alloc&) {
          // Grown as it goes.
        }
      }
      // A null entry is an empty record, as the tree decodes it.
      path_.push_back({{}, static_cast<std::int64_t>(count)});
      if (!Record(type, ops.append(list))) return false;
      path_.pop_back();
    }
  }

  // How many more entries than count, read from start on, the rest of the
  // text would hold at their length, and a quarter more, as entries vary in
  // length: too little room would cost a move of them all into twice as
  // much. Should the first be far shorter than the rest (null entries), at
  // most one for each few bytes of the rest.
  std::size_t ExpectedMore(std::size_t count, std::size_t start) const {
    if (e_.at <= start || size_ <= e_.at) return 0;
    const std::uint64_t rest = size_ - e_.at;
    const std::uint64_t later = rest * count / (e_.at - start);
    return static_cast<std::size_t>(std::min(later + later / 4, rest / kLeastRecordBytes));
  }

  static bool Entry(std::string_view text, std::string& v) {
    util::AssignText(v, text);
    return true;
  }
  static bool Entry(std::string_view text, IPNet& v) { return v.FromText(text).ok(); }

  template <typename T>
  bool List(std::vector<T>& v) {
    if (Null()) return true;
    if (e_.kind != EventKind::kSequenceStart || e_.decorated) return false;
    v.clear();
    for (;;) {
      if (!Pull()) return false;
      if (e_.kind == EventKind::kSequenceEnd) return true;
      if (!Scalar()) return false;
      // A null entry is dropped.
      if (Null()) continue;
      if (!Entry(e_.text, v.emplace_back())) return false;
    }
  }

  bool Table(TextTable& v) {
    if (Null()) return true;
    if (e_.kind != EventKind::kMappingStart || e_.decorated) return false;
    // A table read onto an empty one (the file's iPXE table replaces the
    // defaults) finds a key given twice by its size once filled; one read
    // onto entries is left to the tree past a few keys.
    const bool empty = v.empty();
    std::array<std::string, kTableKeys> keys;
    std::size_t count = 0;
    std::size_t textBytes = 0;
    const std::size_t start = e_.at;
    {
      TextTable::Filler table(
          v, empty ? TextTable::Filler::Keys::kAny : TextTable::Filler::Keys::kEachOnce);
      for (;;) {
        if (!Pull()) return false;
        if (e_.kind == EventKind::kMappingEnd) break;
        if (!Key() || Null()) return false;
        // Sized as a list of records is, onto an empty table.
        if (empty && count == kSampleRecords) {
          const std::size_t more = ExpectedMore(count, start);
          try {
            v.reserve(more, textBytes / count * more);
          } catch (const std::bad_alloc&) {
          }
        }
        if (!empty) {
          if (count == kTableKeys) return false;
          for (std::size_t i = 0; i < count; ++i) {
            if (keys[i] == e_.text) return false;
          }
        }
        // A copy, as the value's event follows.
        const std::string_view key = keys[empty ? 0 : count].assign(e_.text);
        ++count;
        if (!Pull() || !Scalar()) return false;
        // A null value is the empty text.
        const std::string_view value = Null() ? std::string_view() : e_.text;
        textBytes += key.size() + value.size();
        table.insert_or_assign(key, value);
      }
    }
    return v.size() == count || !empty;
  }

  yaml::EventStream events_;
  std::size_t size_;  // of the text
  std::vector<UnknownKey>* unknown_;
  DeferredDefaults* deferred_;
  std::vector<yaml::PathSegment> path_;
  yaml::Event e_;
};

}  // namespace

bool DecodeFromEvents(std::string_view data, const RecordType& type, void* rec,
                      std::vector<UnknownKey>* unknown, DeferredDefaults* deferred) {
  if (data.size() > yaml::kMaxInput) return false;
  // A text that may hold an anchor, an alias or a tag goes to the tree at
  // once, rather than after a decoding that meets one late.
  for (const char c : {'&', '*', '!'}) {
    if (std::memchr(data.data(), c, data.size()) != nullptr) return false;
  }
  return EventDecoder(data, unknown, deferred).Document(type, rec);
}

}  // namespace tovrik::config

#include "config/decode.h"

#include <fmt/core.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "config/defaults.h"
#include "util/base64.h"
#include "util/huge_pages.h"
#include "util/integer_text.h"
#include "util/quote.h"
#include "util/switch.h"
#include "yaml/words.h"

namespace tovrik::config {

namespace {

// Quoted scalar text for messages, cut short when long.
std::string Quote(std::string_view text) {
  constexpr std::size_t kMax = 64;
  if (text.size() <= kMax) return util::Quote(text);
  std::size_t cut = kMax;
  // Do not split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out = util::Quote(text.substr(0, cut));
  out.insert(out.size() - 1, "...");
  return out;
}

}  // namespace

std::string KeyPath(const std::vector<yaml::PathSegment>& path) {
  std::string out;
  for (const yaml::PathSegment& s : path) {
    if (s.index >= 0) {
      out += '[' + std::to_string(s.index) + ']';
      continue;
    }
    if (!out.empty()) out += '.';
    out += s.key;
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

util::Error Decoder::Fail(Index n, std::string_view message) const {
  const yaml::Node& node = doc_.At(n);
  return yaml::LocatedError(node.line, doc_.Column(node), path_, message);
}

util::Error Decoder::Mismatch(Index n, std::string_view expected) const {
  Index r = doc_.Resolve(n);
  const yaml::Node& node = doc_.At(r);
  std::string what;
  if (doc_.IsNull(r)) {
    what = "null";
  } else if (node.kind == yaml::NodeKind::kScalar) {
    what = Quote(doc_.Text(node));
  } else {
    what = node.kind == yaml::NodeKind::kSequence ? "a list" : "a mapping";
  }
  return Fail(n, fmt::format("cannot read {} as {}", what, expected));
}

bool Decoder::IsBinary(const yaml::Node& node) const {
  return node.tag != 0 && doc_.Tag(node) == "tag:yaml.org,2002:binary";
}

util::Status Decoder::KeyText(Index keyNode, std::string& scratch, std::string_view& key) {
  const yaml::Node& k = doc_.At(doc_.Resolve(keyNode));
  if (!IsBinary(k)) {
    key = doc_.Text(k);
    return util::Ok();
  }
  if (util::Status st = Decode(keyNode, scratch); !st.ok()) return st;
  key = scratch;
  return util::Ok();
}

util::Status Decoder::Decode(Index n, std::string& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar) return Mismatch(n, "a text");
  if (IsBinary(node)) {
    // The writer uses this form for texts that are not UTF-8.
    std::optional<std::string> bytes = util::DecodeBase64(doc_.Text(node));
    if (!bytes) return Mismatch(n, "base64 text");
    v = std::move(*bytes);
    return util::Ok();
  }
  util::AssignText(v, doc_.Text(node));
  return util::Ok();
}

util::Status Decoder::Decode(Index n, std::int64_t& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar) return Mismatch(n, "an integer");
  switch (util::ParseInteger(doc_.Text(node), util::kYamlIntegers, v)) {
    case util::IntegerParse::kOk:
      return util::Ok();
    case util::IntegerParse::kRange:
      return Fail(n, fmt::format("{} is out of range for an integer", Quote(doc_.Text(node))));
    case util::IntegerParse::kSyntax:
      break;
  }
  return Mismatch(n, "an integer");
}

util::Status Decoder::Decode(Index n, std::optional<bool>& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) {
    v.reset();
    return util::Ok();
  }
  const yaml::Node& node = doc_.At(r);
  std::optional<bool> b;
  if (node.kind == yaml::NodeKind::kScalar)
    b = util::ParseSwitch(doc_.Text(node), yaml::kSwitchWords);
  if (!b) return Mismatch(n, "a switch (true or false)");
  v = b;
  return util::Ok();
}

util::Status Decoder::Decode(Index n, IPNet& v) {
  Index r = doc_.Resolve(n);
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar || doc_.IsNull(r)) return Mismatch(n, "a subnet");
  if (util::Status st = v.FromText(doc_.Text(node)); !st.ok()) {
    return Fail(n, st.error().message());
  }
  return util::Ok();
}

util::Status Decoder::Decode(Index n, TextTable& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  // The reader refuses a key text given twice with the same tag, so two keys
  // can only decode to one text when one is tagged or null ("~" and "null",
  // a !!binary form). Only then are the decoded keys tracked, each to its key
  // node.
  bool plainKeys = true;
  // The bytes of the scalar texts: what the table takes on, or more (a
  // !!binary text decodes shorter).
  std::size_t textBytes = 0;
  for (Index c = yaml::Document::FirstChild(r), i = 0; i < node.b; i += 2) {
    const Index k = doc_.Resolve(c);
    const Index value = doc_.Resolve(doc_.Next(c));
    plainKeys = plainKeys && doc_.At(k).kind == yaml::NodeKind::kScalar && doc_.At(k).tag == 0 &&
                !doc_.IsNull(k);
    for (const Index text : {k, value}) {
      if (doc_.At(text).kind == yaml::NodeKind::kScalar) textBytes += doc_.At(text).b;
    }
    c = doc_.Next(doc_.Next(c));
  }
  std::unordered_map<std::string, Index> seen;
  const std::uint32_t children = node.b;
  v.reserve(children / 2, textBytes);
  // The entries go in as they come and are put in order once, at the end; a
  // table read as it was written is in order already. Each key comes once:
  // one given twice fails before it goes in.
  TextTable::Filler table(v, TextTable::Filler::Keys::kEachOnce);
  std::string keyScratch;
  std::string textScratch;
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < children; i += 2) {
    // The keys seen are named by their nodes.
    if (plainKeys) Decoded(c);
    Index keyNode = c;
    Index value = doc_.Next(keyNode);
    c = doc_.Next(value);
    std::string_view key;
    if (util::Status st = TextView(keyNode, keyScratch, key); !st.ok()) return st;
    if (!plainKeys) {
      if (auto first = seen.find(std::string(key)); first != seen.end()) {
        return Fail(keyNode, yaml::GivenTwice(key, doc_.At(first->second).line,
                                              doc_.Column(doc_.At(first->second))));
      }
    }
    path_.push_back({doc_.Text(doc_.At(doc_.Resolve(keyNode)))});
    std::string_view text;
    util::Status st = TextView(value, textScratch, text);
    path_.pop_back();
    if (!st.ok()) return st;
    table.insert_or_assign(key, text);
    if (!plainKeys) seen.emplace(key, keyNode);
  }
  return util::Ok();
}

util::Status Decoder::TextView(Index n, std::string& scratch, std::string_view& v) {
  const Index r = doc_.Resolve(n);
  const yaml::Node& node = doc_.At(r);
  if (node.kind == yaml::NodeKind::kScalar && !IsBinary(node) && !doc_.IsNull(r)) {
    v = doc_.Text(node);
    return util::Ok();
  }
  scratch.clear();
  if (util::Status st = Decode(n, scratch); !st.ok()) return st;
  v = scratch;
  return util::Ok();
}

util::Status Decoder::Decode(Index n, std::vector<std::string>& v) { return DecodeList(n, v); }

util::Status Decoder::Decode(Index n, std::vector<IPNet>& v) { return DecodeList(n, v); }

template <typename T>
util::Status Decoder::DecodeList(Index n, std::vector<T>& v) {
  const Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kSequence) return Mismatch(n, "a list");
  const std::uint32_t entries = node.b;
  v.clear();
  v.reserve(entries);
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < entries; ++i, c = doc_.Next(c)) {
    Decoded(c);
    // A null entry is absent: it is dropped, as it would be written.
    if (doc_.IsNull(c)) continue;
    path_.push_back({{}, i});
    util::Status st = Decode(c, v.emplace_back());
    path_.pop_back();
    if (!st.ok()) return st;
  }
  return util::Ok();
}

util::Status Decoder::DecodeRecordList(Index n, const RecordType& type, const ListOps& ops,
                                       void* list) {
  const Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kSequence) return Mismatch(n, "a list");
  const std::uint32_t entries = node.b;
  ops.clear(list);
  // Sized once: growing by doubling would copy every record and hold both copies.
  ops.reserve(list, entries);
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < entries; ++i, c = doc_.Next(c)) {
    Decoded(c);
    path_.push_back({{}, i});
    util::Status st = DecodeRecord(c, type, ops.append(list));
    path_.pop_back();
    if (!st.ok()) return st;
  }
  return util::Ok();
}

util::Status Decoder::DecodeSection(Index n, const RecordType& type, const SectionOps& ops,
                                    void* section) {
  // A null section keeps what it holds, so no later step meets it absent.
  if (doc_.IsNull(n)) return util::Ok();
  if (doc_.At(doc_.Resolve(n)).kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  void* rec = ops.value(section);
  if (rec == nullptr) rec = ops.emplace(section);
  return DecodeRecord(n, type, rec);
}

util::Status Decoder::DecodeField(Index n, const Field& field, void* value) {
  if (deferred_ != nullptr && IsList(field.kind)) {
    // Where the list is replaced, as DecodeList and DecodeRecordList do it.
    const Index r = doc_.Resolve(n);
    if (!doc_.IsNull(r) && doc_.At(r).kind == yaml::NodeKind::kSequence) deferred_->Drop(field);
  }
  switch (field.kind) {
    case FieldKind::kText:
      return Decode(n, *static_cast<std::string*>(value));
    case FieldKind::kInteger:
      return Decode(n, *static_cast<std::int64_t*>(value));
    case FieldKind::kSwitch:
      return Decode(n, *static_cast<std::optional<bool>*>(value));
    case FieldKind::kTextList:
      return Decode(n, *static_cast<std::vector<std::string>*>(value));
    case FieldKind::kSubnetList:
      return Decode(n, *static_cast<std::vector<IPNet>*>(value));
    case FieldKind::kTextMap:
      return Decode(n, *static_cast<TextTable*>(value));
    case FieldKind::kSection:
      return DecodeSection(n, *field.record, *field.section, value);
    case FieldKind::kRecordList:
      return DecodeRecordList(n, *field.record, *field.list, value);
  }
  return util::Ok();
}

util::Status Decoder::DecodeRecord(Index n, const RecordType& type, void* rec) {
  const Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return util::Ok();
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  // The key that bound each field so far: two key texts may bind one field
  // (names matched without case, a !!binary key). Copies, as the nodes of
  // the keys may be given back.
  std::array<std::uint64_t, kMaxFields> bound;  // line << 32 | column, set where bound
  std::uint64_t boundFields = 0;
  static_assert(kMaxFields <= 64);
  std::string scratch;
  std::size_t next = 0;
  const std::uint32_t children = node.b;
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < children; i += 2) {
    const Index keyNode = c;
    const Index value = doc_.Next(keyNode);
    c = doc_.Next(value);
    if (doc_.At(doc_.Resolve(keyNode)).kind != yaml::NodeKind::kScalar) {
      NoteUnknown(keyNode);
      continue;
    }
    std::string_view key;
    if (util::Status st = KeyText(keyNode, scratch, key); !st.ok()) return st;
    bool known = false;
    for (std::size_t k = 0, fields = type.fields.size(); k < fields && !known; ++k) {
      // Keys come mostly in table order, as written: the search by key, which
      // one field at most matches, starts at the field after the last found.
      std::size_t f = k;
      if (match_ == MatchFields::kByKey && (f += next) >= fields) f -= fields;
      const Field& field = type.fields[f];
      if (!Matches(field, key)) continue;
      known = true;
      next = f + 1;
      if ((boundFields >> f & 1) != 0) {
        return Fail(keyNode, yaml::GivenTwice(key, static_cast<std::uint32_t>(bound[f] >> 32),
                                              static_cast<std::uint32_t>(bound[f])));
      }
      boundFields |= std::uint64_t{1} << f;
      bound[f] = std::uint64_t{doc_.At(keyNode).line} << 32 | doc_.Column(doc_.At(keyNode));
      path_.push_back({field.key});
      util::Status st = DecodeField(value, field, field.in(rec));
      path_.pop_back();
      if (!st.ok()) return st;
    }
    if (!known) NoteUnknown(keyNode);
  }
  return util::Ok();
}

void Decoder::NoteUnknown(Index keyNode) {
  if (unknown_ == nullptr) return;
  const yaml::Node& key = doc_.At(doc_.Resolve(keyNode));
  path_.push_back({key.kind == yaml::NodeKind::kScalar ? doc_.Text(key) : std::string_view("?")});
  const yaml::Node& at = doc_.At(keyNode);
  unknown_->push_back({at.line, doc_.Column(at), KeyPath(path_)});
  path_.pop_back();
}

}  // namespace tovrik::config

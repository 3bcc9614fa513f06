#include "config/decode.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/base64.h"
#include "util/hex_digit.h"
#include "util/quote.h"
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

IntegerParse ParseInteger(std::string_view text, std::int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
        base = 16;
        break;
      case 'o':
        base = 8;
        break;
      case 'b':
        base = 2;
        break;
      default:
        break;
    }
    if (base != 10) text.remove_prefix(2);
  }
  if (text.empty()) return IntegerParse::kSyntax;
  // The magnitude may reach 2^63 for the most negative value.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    int d = util::HexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return IntegerParse::kSyntax;
    if (magnitude > (kLimit - static_cast<unsigned>(d)) / base) overflow = true;
    if (!overflow) magnitude = magnitude * base + static_cast<unsigned>(d);
  }
  if (overflow || magnitude > (negative ? kLimit : kLimit - 1)) return IntegerParse::kRange;
  out = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  return IntegerParse::kOk;
}

std::optional<bool> ParseSwitch(std::string_view text) {
  for (std::string_view t : yaml::kTrueWords) {
    if (t == text) return true;
  }
  for (std::string_view f : yaml::kFalseWords) {
    if (f == text) return false;
  }
  return std::nullopt;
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
  return yaml::LocatedError(node.line, node.column, path_, message);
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
    return {};
  }
  if (util::Status st = Decode(keyNode, scratch); !st.ok()) return st;
  key = scratch;
  return {};
}

util::Status Decoder::Decode(Index n, std::string& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return {};
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar) return Mismatch(n, "a text");
  if (IsBinary(node)) {
    // The writer uses this form for texts that are not UTF-8.
    std::optional<std::string> bytes = util::DecodeBase64(doc_.Text(node));
    if (!bytes) return Mismatch(n, "base64 text");
    v = std::move(*bytes);
    return {};
  }
  v.assign(doc_.Text(node));
  return {};
}

util::Status Decoder::Decode(Index n, std::int64_t& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return {};
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar) return Mismatch(n, "an integer");
  switch (ParseInteger(doc_.Text(node), v)) {
    case IntegerParse::kOk:
      return {};
    case IntegerParse::kRange:
      return Fail(n, fmt::format("{} is out of range for an integer", Quote(doc_.Text(node))));
    case IntegerParse::kSyntax:
      break;
  }
  return Mismatch(n, "an integer");
}

util::Status Decoder::Decode(Index n, std::optional<bool>& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) {
    v.reset();
    return {};
  }
  const yaml::Node& node = doc_.At(r);
  std::optional<bool> b;
  if (node.kind == yaml::NodeKind::kScalar) b = ParseSwitch(doc_.Text(node));
  if (!b) return Mismatch(n, "a switch (true or false)");
  v = b;
  return {};
}

util::Status Decoder::Decode(Index n, IPNet& v) {
  Index r = doc_.Resolve(n);
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kScalar || doc_.IsNull(r)) return Mismatch(n, "a subnet");
  if (util::Status st = v.FromText(doc_.Text(node)); !st.ok()) {
    return Fail(n, st.error().message());
  }
  return {};
}

util::Status Decoder::Decode(Index n, std::map<std::string, std::string>& v) {
  Index r = doc_.Resolve(n);
  if (doc_.IsNull(r)) return {};
  const yaml::Node& node = doc_.At(r);
  if (node.kind != yaml::NodeKind::kMapping) return Mismatch(n, "a mapping");
  // The reader refuses a key text given twice with the same tag, so two keys
  // can only decode to one text when one is tagged or null ("~" and "null",
  // a !!binary form). Only then are the decoded keys tracked, each to its key
  // node.
  bool plainKeys = true;
  for (Index c = yaml::Document::FirstChild(r), i = 0; i < node.b && plainKeys; i += 2) {
    const Index k = doc_.Resolve(c);
    plainKeys =
        doc_.At(k).kind == yaml::NodeKind::kScalar && doc_.At(k).tag == 0 && !doc_.IsNull(k);
    c = doc_.Next(doc_.Next(c));
  }
  std::unordered_map<std::string_view, Index> seen;
  // Keys that come in order (a written file's) go in at the end in constant
  // time.
  auto hint = v.end();
  Index c = yaml::Document::FirstChild(r);
  for (std::uint32_t i = 0; i < node.b; i += 2) {
    Index keyNode = c;
    Index value = doc_.Next(keyNode);
    c = doc_.Next(value);
    std::string key;
    if (util::Status st = Decode(keyNode, key); !st.ok()) return st;
    if (!plainKeys) {
      if (auto first = seen.find(key); first != seen.end()) {
        return Fail(keyNode, yaml::GivenTwice(key, doc_.At(first->second)));
      }
    }
    path_.push_back({doc_.Text(doc_.At(doc_.Resolve(keyNode)))});
    std::string text;
    util::Status st = Decode(value, text);
    path_.pop_back();
    if (!st.ok()) return st;
    hint = std::next(v.insert_or_assign(hint, std::move(key), std::move(text)));
    if (!plainKeys) seen.emplace(std::prev(hint)->first, keyNode);
  }
  return {};
}

}  // namespace tovrik::config

#include "yaml/reader.h"

#include <sys/mman.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "util/quote.h"
#include "yaml/long_text.h"
#include "yaml/words.h"

namespace tovrik::yaml {

namespace {

// A key that would not print as itself: it is shown quoted and escaped.
bool NeedsQuotes(std::string_view key) {
  const std::string quoted = util::Quote(key);
  return std::string_view(quoted).substr(1, quoted.size() - 2) != key;
}

// "line L, column C", the place every failure begins with.
std::string Place(std::uint64_t line, std::uint64_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

util::Error LocatedAt(std::uint64_t line, std::uint64_t column, std::string_view where,
                      std::string_view message) {
  std::string text = Place(line, column);
  text += ": ";
  if (!where.empty()) {
    text += where;
    text += ": ";
  }
  text += message;
  return util::Error(std::move(text));
}

}  // namespace

std::string FormatPath(const std::vector<PathSegment>& path) {
  std::string out;
  for (const PathSegment& s : path) {
    if (s.index >= 0) {
      out += '[';
      out += std::to_string(s.index);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += NeedsQuotes(s.key) ? util::Quote(s.key) : std::string(s.key);
    }
  }
  return out;
}

util::Error LocatedError(std::uint32_t line, std::uint32_t column,
                         const std::vector<PathSegment>& path, std::string_view message) {
  return LocatedAt(line, column, FormatPath(path), message);
}

util::Error TooLarge(std::uint64_t size) {
  return util::Error("the text is too large (" + std::to_string(size) + " bytes)");
}

std::string GivenTwice(std::string_view key, std::uint32_t line, std::uint32_t column) {
  return "key " + util::Quote(key) + " is given twice, first at " + Place(line, column);
}

namespace {

// The entry of node i in a list of (node, value) pairs in node order, or null.
template <typename Pair>
const Pair* OfNode(const std::vector<Pair>& list, std::ptrdiff_t i) {
  const auto node = static_cast<Document::Index>(i);
  const auto at = std::lower_bound(list.begin(), list.end(), node,
                                   [](const Pair& p, Document::Index n) { return p.first < n; });
  return at != list.end() && at->first == node ? &*at : nullptr;
}

}  // namespace

std::uint32_t Document::WideColumn(std::ptrdiff_t i) const {
  const auto* wide = OfNode(wideColumns_, i);
  return wide != nullptr ? wide->second : 0;
}

void Document::FreeText::operator()(char* p) const { std::free(p); }

std::string_view Document::ApartText(std::ptrdiff_t i, std::uint32_t size) const {
  const auto* apart = OfNode(apartTexts_, i);
  if (apart == nullptr || apart->second == nullptr) return {};
  return {apart->second.get(), size};
}

bool Document::IsNull(Index i) const {
  const Node& n = nodes_[Resolve(i)];
  if (n.kind != NodeKind::kScalar) return false;
  if (n.tag != 0) return Tag(n) == "tag:yaml.org,2002:null";
  return n.plain && IsNullWord(Text(n));
}

namespace {

// Memory is given back in pieces of at least this size: one system call
// for many nodes.
constexpr std::size_t kReleaseStep = std::size_t{64} << 10;
// Release looks at this many nodes before it tries again.
constexpr Document::Index kReleaseEvery = 64;
// How far Release looks past a node for the first text from there on.
constexpr std::size_t kTextSearch = 64;

// Gives back the whole pages of base[released, end) once they make up a
// step; released grows to the end of what was given back.
void ReleasePages(const char* base, std::size_t end, std::size_t& released) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t from = (start + released + page - 1) & ~(page - 1);
  const std::uintptr_t to = (start + end) & ~(page - 1);
  if (to < from + kReleaseStep) return;
  // The pages are private and anonymous: given back, they read as zeros.
  if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0) {
    released = to - start;
  }
}

}  // namespace

void Document::ReleaseBefore(Index i) {
  if (aliases_ || i >= nodes_.size()) return;
  // Tried again a few entries on: a try for each would cost more than it gives.
  releaseFrom_ = i + kReleaseEvery;
  ReleasePages(reinterpret_cast<const char*>(nodes_.data()), i * sizeof(Node), nodeBytesReleased_);
  for (; apartFreed_ < apartTexts_.size() && apartTexts_[apartFreed_].first < i; ++apartFreed_) {
    apartTexts_[apartFreed_].second.reset();
  }
  // Texts follow the nodes' order: those before i end where the first text
  // from i on begins.
  const std::size_t last = std::min<std::size_t>(nodes_.size(), i + kTextSearch);
  for (Index j = i; j < last; ++j) {
    if (nodes_[j].kind == NodeKind::kScalar && nodes_[j].a != kTextApart) {
      ReleasePages(text_.data(), nodes_[j].a, textBytesReleased_);
      return;
    }
  }
}

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoStop = std::numeric_limits<std::size_t>::max();
// Mappings with more keys than this check duplicates through a hash set.
constexpr std::uint32_t kLinearKeys = 16;

struct ParserHandle {
  yaml_parser_t parser;
  ParserHandle() { yaml_parser_initialize(&parser); }
  ~ParserHandle() { yaml_parser_delete(&parser); }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
  yaml_event_t event{};
  bool live = false;
  ~EventHandle() { Clear(); }
  void Clear() {
    if (live) yaml_event_delete(&event);
    live = false;
  }
};

std::string_view CString(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// Names (anchors, tags) numbered in the order they were added: open
// addressing over their hashes, so a document with many names stays linear.
class NameTable {
 public:
  /// The number of name, or kNone.
  std::uint32_t Find(std::string_view name) const {
    if (slots_.empty()) return kNone;
    const std::uint64_t hash = std::hash<std::string_view>()(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.number == kNone) return kNone;
      if (slot.hash == hash && names_[slot.number] == name) return slot.number;
    }
  }

  /// Adds name, which is not in the table yet, and gives its number.
  std::uint32_t Add(std::string_view name) {
    if ((names_.size() + 1) * 2 > slots_.size()) Grow();
    const auto number = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    Place(Slot{std::hash<std::string_view>()(name), number});
    return number;
  }

 private:
  struct Slot {
    std::uint64_t hash;
    std::uint32_t number;
  };

  void Place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].number != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2, Slot{0, kNone});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.number != kNone) Place(slot);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> names_;
};

// How often c stands in text, found by memchr, which looks at many bytes at a
// time: this pass runs over every text read.
std::size_t Occurrences(std::string_view text, char c) {
  std::size_t n = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    ++n;
    p = static_cast<const char*>(hit) + 1;
  }
  return n;
}

// Keys are the same by text and tag: "!!binary /w==" and "/w==" differ.
bool SameKey(const Document& doc, std::uint32_t a, std::uint32_t b) {
  const Node& x = doc.At(a);
  const Node& y = doc.At(b);
  return x.tag == y.tag && x.b == y.b && doc.Text(x) == doc.Text(y);
}

}  // namespace

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view data) : data_(data) {}

  util::Result<Document> Run() {
    if (data_.size() > kMaxInput) return TooLarge(data_.size());
    Reserve();
    if (util::Status st = Build(); !st.ok()) return st.error();
    return std::move(doc_);
  }

 private:
  // Builds the tree from the parser's events. With cut_ set, ends with
  // success at a parse error or before the first event past the cut.
  util::Status Build() {
    ParserHandle h;
    yaml_parser_set_input_string(&h.parser, reinterpret_cast<const unsigned char*>(data_.data()),
                                 data_.size());
    EventHandle ev;
    int documents = 0;
    for (;;) {
      ev.Clear();
      if (!yaml_parser_parse(&h.parser, &ev.event)) {
        return cut_ == kNoStop ? ParserError(h.parser) : util::Ok();
      }
      ev.live = true;
      yaml_event_t& e = ev.event;
      if (cut_ != kNoStop && PastCut(e)) return util::Ok();
      line_ = static_cast<std::uint32_t>(e.start_mark.line + 1);
      column_ = static_cast<std::uint32_t>(e.start_mark.column + 1);
      util::Status st;
      switch (e.type) {
        case YAML_STREAM_END_EVENT:
          return util::Ok();
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) return Fail("more than one document is not supported");
          break;
        case YAML_SCALAR_EVENT:
          st = Scalar(e);
          break;
        case YAML_ALIAS_EVENT:
          st = Alias(CString(e.data.alias.anchor));
          break;
        case YAML_SEQUENCE_START_EVENT:
          st = Open(false, e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE,
                    CString(e.data.sequence_start.anchor), CString(e.data.sequence_start.tag));
          break;
        case YAML_MAPPING_START_EVENT:
          st = Open(true, e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE,
                    CString(e.data.mapping_start.anchor), CString(e.data.mapping_start.tag));
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          st = Close();
          break;
        default:
          break;
      }
      if (!st.ok()) return st;
    }
  }

  // Sizes the node vector and the text pool from the input, so that neither
  // grows by doubling, which costs a copy and up to twice the memory. A line
  // of block style rarely holds more than three nodes ("- key: value"), flow
  // style adds at most two per separator, and scalar texts are rarely longer
  // than their source. Where a text exceeds these, the vectors grow as usual;
  // reserved pages that are never written cost no memory.
  void Reserve() {
    const std::size_t estimate =
        4 + 3 * Occurrences(data_, '\n') +
        2 * (Occurrences(data_, ',') + Occurrences(data_, '[') + Occurrences(data_, '{'));
    doc_.nodes_.reserve(estimate);
    doc_.text_.reserve(data_.size());
  }

  struct Anchor {
    std::uint32_t node;
    std::uint64_t weight;
  };

  // The keys of one large mapping, by text and tag: open addressing over
  // their nodes, filled up to three quarters. A slot costs 5 bytes beside the
  // tree: the key's index, and 8 bits of its hash that spare most probes a
  // look at the texts.
  class KeySet {
   public:
    KeySet(const Document& doc, std::uint32_t mapping)
        : doc_(doc), mapping_(mapping), slots_(64, 0), prints_(64, 0) {}
    /// Adds key, the next key of the mapping after its first children;
    /// returns the index of an earlier key with the same text, or kNone.
    std::uint32_t Insert(std::uint32_t key, std::uint32_t children) {
      if ((count_ + 1) * 4 > slots_.size() * 3) Grow(children);
      const std::uint64_t hash = Hash(key);
      const auto print = static_cast<std::uint8_t>(hash >> 56);
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) {
          slots_[i] = key + 1;
          prints_[i] = print;
          ++count_;
          return kNone;
        }
        if (prints_[i] == print && SameKey(doc_, slot - 1, key)) return slot - 1;
      }
    }

   private:
    // Short keys, the common case, are hashed as numbers: two loads that
    // together cover the text, overlapping where it is shorter than 16 bytes.
    std::uint64_t Hash(std::uint32_t key) const {
      const std::string_view text = doc_.Text(doc_.At(key));
      const std::size_t n = text.size();
      if (n > 16) return std::hash<std::string_view>()(text);
      const char* p = text.data();
      std::uint64_t first = 0;
      std::uint64_t last = 0;
      if (n >= 8) {
        std::memcpy(&first, p, 8);
        std::memcpy(&last, p + n - 8, 8);
      } else if (n >= 4) {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        first = a;
        last = b;
      } else if (n > 0) {
        first = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
                static_cast<unsigned char>(p[n - 1]) << 16;
      }
      std::uint64_t h = (first * 0x9E3779B97F4A7C15u) ^ (last * 0xC2B2AE3D27D4EB4Fu) ^ n;
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9u;
      return h ^ (h >> 32);
    }

    // Twice the slots, and the keys placed again. They are found in the
    // mapping in the order of the tree, so that their texts are read in the
    // order they lie in memory.
    void Grow(std::uint32_t children) {
      slots_.assign(slots_.size() * 2, 0);
      prints_.assign(slots_.size(), 0);
      const std::size_t mask = slots_.size() - 1;
      Document::Index c = Document::FirstChild(mapping_);
      for (std::uint32_t n = 0; n < children; n += 2, c = doc_.Next(doc_.Next(c))) {
        const Document::Index key = doc_.Resolve(c);
        if (doc_.At(key).kind != NodeKind::kScalar) continue;
        const std::uint64_t hash = Hash(key);
        std::size_t i = hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = key + 1;
        prints_[i] = static_cast<std::uint8_t>(hash >> 56);
      }
    }

    const Document& doc_;
    std::uint32_t mapping_;
    std::vector<std::uint32_t> slots_;  // key index + 1; 0 for a free slot
    std::vector<std::uint8_t> prints_;  // the top 8 bits of each slot's hash
    std::size_t count_ = 0;
  };

  struct Frame {
    std::uint32_t node = 0;
    bool mapping = false;
    bool flow = false;
    std::uint32_t children = 0;
    std::uint64_t weight = 1;  // nodes of the subtree with aliases expanded
    std::uint32_t lastKey = kNone;
    std::size_t keyBase = 0;  // where this mapping's keys start in keys_
    std::string anchor;
    std::unique_ptr<KeySet> keySet;
  };

  util::Error Fail(std::string_view message) const {
    return LocatedError(line_, column_, CurrentPath(), message);
  }

  // The path of the open nodes. With maxKeys set, it ends at that many keys
  // (list positions before them kept).
  std::vector<PathSegment> CurrentPath(std::size_t maxKeys = kNoStop) const {
    std::vector<PathSegment> path;
    std::size_t keys = 0;
    for (const Frame& f : stack_) {
      if (!f.mapping) {
        path.push_back({{}, f.children});
      } else if (f.children % 2 == 1) {
        const Node& k = doc_.At(f.lastKey);
        path.push_back({k.kind == NodeKind::kScalar ? doc_.Text(k) : std::string_view("?")});
        if (++keys == maxKeys) break;
      }
    }
    if (maxKeys != kNoStop && keys < maxKeys) path.clear();
    return path;
  }

  // The path up to the innermost key being read; a list position after it
  // may name an entry that is not there yet.
  std::string KeyPath() const {
    std::vector<PathSegment> path = CurrentPath();
    while (!path.empty() && path.back().index >= 0) path.pop_back();
    return FormatPath(path);
  }

  // The key path at the place of a reader failure. The reader checks text a
  // buffer ahead of the parse, so the path is found by building the tree of
  // the text before that place.
  std::string KeyPathBefore(std::size_t offset) const {
    std::string_view before = data_.substr(0, offset);
    std::size_t end = 0;  // the mark index past the last character
    {
      ParserHandle h;
      yaml_parser_set_input_string(&h.parser, reinterpret_cast<const unsigned char*>(before.data()),
                                   before.size());
      EventHandle ev;
      for (;;) {
        ev.Clear();
        if (!yaml_parser_parse(&h.parser, &ev.event)) {
          end = h.parser.mark.index;
          break;
        }
        ev.live = true;
        if (ev.event.type == YAML_STREAM_END_EVENT) {
          end = ev.event.start_mark.index;
          break;
        }
      }
    }
    // The cut is past the last character that is no blank: an empty value
    // stands there, at the end of the blanks after its ":".
    std::size_t blanks = before.size() - (before.find_last_not_of(" \t\r\n") + 1);
    TreeBuilder b(before);
    b.cut_ = end - (blanks < end ? blanks : end);
    b.cutAbuts_ = blanks == 0;
    // A failure in the text before stops the build where it arose.
    (void)b.Build();
    return b.KeyPath();
  }

  bool PastCut(const yaml_event_t& e) const {
    const std::size_t end = e.end_mark.index;
    return end > cut_ || (end == cut_ && (cutAbuts_ || e.start_mark.index == end));
  }

  util::Error ParserError(const yaml_parser_t& p) const {
    std::string problem = p.problem != nullptr ? p.problem : "invalid YAML";
    if (p.error == YAML_MEMORY_ERROR) return util::Error(std::string(kOutOfMemory));
    std::uint64_t line = p.problem_mark.line + 1;
    std::uint64_t column = p.problem_mark.column + 1;
    std::string where;
    if (p.error == YAML_READER_ERROR) {
      // The reader reports a byte offset only.
      std::size_t off = p.problem_offset < data_.size() ? p.problem_offset : data_.size();
      std::string_view before = data_.substr(0, off);
      line = static_cast<std::uint64_t>(Occurrences(before, '\n')) + 1;
      std::size_t nl = before.rfind('\n');
      column = off - (nl == std::string_view::npos ? 0 : nl + 1) + 1;
      where = KeyPathBefore(off);
    } else {
      where = KeyPath();
    }
    if (p.context != nullptr) {
      problem += " (";
      problem += p.context;
      problem += " at " + Place(p.context_mark.line + 1, p.context_mark.column + 1) + ")";
    }
    return LocatedAt(line, column, where, problem);
  }

  util::Result<std::uint16_t> InternTag(std::string_view tag) {
    if (tag.empty()) return std::uint16_t{0};
    // Tag numbers start at 1: 0 is no tag.
    if (std::uint32_t n = tagNames_.Find(tag); n != kNone) return static_cast<std::uint16_t>(n + 1);
    if (doc_.tags_.size() > kMaxTags) {
      return Fail("too many distinct tags");
    }
    auto idx = static_cast<std::uint16_t>(doc_.tags_.size());
    doc_.tags_.emplace_back(tag);
    tagNames_.Add(tag);
    return idx;
  }

  util::Status CountNodes(std::uint64_t expanded) {
    expanded_ += expanded;
    std::uint64_t budget = kExpansionFactor * static_cast<std::uint64_t>(doc_.nodes_.size());
    if (expanded_ > kExpansionFloor && expanded_ > budget) {
      return Fail("aliases expand the document to more than " +
                  std::to_string(budget > kExpansionFloor ? budget : kExpansionFloor) + " nodes");
    }
    return util::Ok();
  }

  util::Status Scalar(yaml_event_t& e) {
    auto& s = e.data.scalar;
    auto tag = InternTag(CString(s.tag));
    if (!tag.ok()) return tag.error();
    const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
    std::uint32_t idx = 0;
    if (s.length >= kLongText) [[unlikely]] {
      idx = KeepApart(e, plain, *tag);
    } else {
      if (doc_.text_.size() + s.length >= Document::kTextApart) {
        return Fail("the text is too large");
      }
      idx = doc_.Add(NodeKind::kScalar, plain, *tag, line_, column_,
                     static_cast<std::uint32_t>(doc_.text_.size()),
                     static_cast<std::uint32_t>(s.length));
      doc_.text_.append(reinterpret_cast<const char*>(s.value), s.length);
    }
    if (s.anchor != nullptr) SetAnchor(CString(s.anchor), Anchor{idx, 1});
    if (util::Status st = CountNodes(1); !st.ok()) return st;
    return AddChild(idx, 1);
  }

  // Adds the node of a long scalar, whose text, cut to its size, the
  // document takes from the event rather than copying it into the pool.
  std::uint32_t KeepApart(yaml_event_t& e, bool plain, std::uint16_t tag) {
    CutLongText(e);
    auto& s = e.data.scalar;
    const std::uint32_t idx = doc_.Add(NodeKind::kScalar, plain, tag, line_, column_,
                                       Document::kTextApart, static_cast<std::uint32_t>(s.length));
    doc_.apartTexts_.emplace_back(idx, reinterpret_cast<char*>(s.value));
    s.value = nullptr;  // the document's now, not the event's
    return idx;
  }

  // A name given again names the later node from there on.
  void SetAnchor(std::string_view name, Anchor a) {
    if (std::uint32_t n = anchorNames_.Find(name); n != kNone) {
      anchors_[n] = a;
    } else {
      anchorNames_.Add(name);
      anchors_.push_back(a);
    }
  }

  util::Status Alias(std::string_view name) {
    const std::uint32_t n = anchorNames_.Find(name);
    // An anchor on a node still open names that node from its start, unless
    // a node inside it took the name again; node indices follow the text.
    for (auto f = stack_.rbegin(); f != stack_.rend(); ++f) {
      if (f->anchor != name) continue;
      if (n == kNone || anchors_[n].node < f->node) {
        return Fail("alias " + util::Quote(name) + " refers to the node that contains it");
      }
      break;
    }
    if (n == kNone) return Fail("unknown anchor " + util::Quote(name));
    const Anchor a = anchors_[n];
    const std::uint32_t idx = doc_.Add(NodeKind::kAlias, true, 0, line_, column_, a.node, 0);
    doc_.aliases_ = true;
    if (util::Status st = CountNodes(a.weight); !st.ok()) return st;
    return AddChild(idx, a.weight);
  }

  util::Status Open(bool mapping, bool flow, std::string_view anchor, std::string_view tagText) {
    // The whole key path of a node this deep is too long to be of use: name
    // the outermost key, whose value holds it.
    if (stack_.size() >= kMaxDepth) {
      return LocatedError(line_, column_, CurrentPath(1),
                          "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    if (flow && ++flowDepth_ > kMaxFlowDepth) {
      return LocatedError(line_, column_, CurrentPath(1),
                          "flow nesting deeper than " + std::to_string(kMaxFlowDepth) + " levels");
    }
    auto tag = InternTag(tagText);
    if (!tag.ok()) return tag.error();
    const std::uint32_t idx = doc_.Add(mapping ? NodeKind::kMapping : NodeKind::kSequence, true,
                                       *tag, line_, column_, 0, 0);
    if (util::Status st = CountNodes(1); !st.ok()) return st;
    Frame& f = stack_.emplace_back();
    f.node = idx;
    f.mapping = mapping;
    f.flow = flow;
    f.keyBase = keys_.size();
    f.anchor = anchor;
    return util::Ok();
  }

  util::Status Close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.flow) --flowDepth_;
    if (f.mapping) keys_.resize(f.keyBase);
    Node& n = doc_.nodes_[f.node];
    n.a = static_cast<std::uint32_t>(doc_.nodes_.size());
    n.b = f.children;
    if (!f.anchor.empty()) SetAnchor(f.anchor, Anchor{f.node, f.weight});
    return AddChild(f.node, f.weight);
  }

  util::Status AddChild(std::uint32_t idx, std::uint64_t weight) {
    if (stack_.empty()) return util::Ok();
    Frame& f = stack_.back();
    if (f.mapping && f.children % 2 == 0) {
      if (util::Status st = AddKey(f, idx); !st.ok()) return st;
      f.lastKey = doc_.Resolve(idx);
    }
    f.weight += weight;
    ++f.children;
    return util::Ok();
  }

  util::Status AddKey(Frame& f, std::uint32_t idx) {
    std::uint32_t key = doc_.Resolve(idx);
    const Node& k = doc_.At(key);
    if (k.kind != NodeKind::kScalar) return util::Ok();
    std::string_view text = doc_.Text(k);
    if (k.plain && text == kMergeKey && (k.tag == 0 || doc_.Tag(k) == "tag:yaml.org,2002:merge")) {
      return Fail("merge keys are not supported");
    }
    std::uint32_t first = kNone;
    if (f.keySet) {
      first = f.keySet->Insert(key, f.children);
    } else {
      for (std::size_t i = f.keyBase; i < keys_.size(); ++i) {
        if (SameKey(doc_, keys_[i], key)) {
          first = keys_[i];
          break;
        }
      }
      if (first == kNone) {
        keys_.push_back(key);
        if (keys_.size() - f.keyBase > kLinearKeys) {
          f.keySet = std::make_unique<KeySet>(doc_, f.node);
          for (std::size_t i = f.keyBase; i < keys_.size(); ++i) {
            f.keySet->Insert(keys_[i], f.children);
          }
        }
      }
    }
    if (first == kNone) return util::Ok();
    return Fail(GivenTwice(text, doc_.At(first).line, doc_.Column(doc_.At(first))));
  }

  std::string_view data_;
  Document doc_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> keys_;  // scalar keys of the open mappings, innermost last
  NameTable anchorNames_;
  std::vector<Anchor> anchors_;  // by the number of their name
  NameTable tagNames_;           // numbers one below the tags' in the document
  std::size_t flowDepth_ = 0;
  std::uint64_t expanded_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
  // Where the text was cut, as a mark index; whether the cut follows a
  // character that is no blank, so that a scalar ending there may go on.
  std::size_t cut_ = kNoStop;
  bool cutAbuts_ = false;
};

util::Result<Document> Read(std::string_view data) { return TreeBuilder(data).Run(); }

}  // namespace tovrik::yaml

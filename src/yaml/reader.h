#pragma once

// Reading YAML text into a compact node tree. The nodes of a document sit in
// one vector in document order (a node is followed by its descendants), and
// scalar texts sit in one buffer, so a large file costs a few allocations.
// The reader also enforces what the YAML parser does not: no key twice in a
// mapping, bounded nesting, bounded alias expansion, no merge keys, and at
// most one document.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace tovrik::yaml {

enum class NodeKind : std::uint8_t { kScalar, kSequence, kMapping, kAlias };

/// The bits of a node's tag number, and so the most distinct tags a document
/// may hold.
inline constexpr int kTagBits = 13;
inline constexpr std::size_t kMaxTags = (std::size_t{1} << kTagBits) - 1;

struct Node {
  NodeKind kind : 2;
  bool plain : 1;                ///< scalars only: written without quotes or block indicator
  std::uint16_t tag : kTagBits;  ///< index into the document's tags; 0 for none
  /// The 1-based column, or kWideColumn for one the document keeps apart
  /// (Document::Column): a large file has few columns that long, and a
  /// 16-byte node holds a table of many short keys in less memory.
  std::uint16_t narrowColumn;
  std::uint32_t line;  ///< 1-based
  /// Scalar: offset of its text. Sequence or mapping: the index just past its
  /// last descendant. Alias: the index of the node it names.
  std::uint32_t a;
  /// Scalar: length of its text. Sequence or mapping: number of child nodes
  /// (a mapping's children alternate key and value).
  std::uint32_t b;
};

/// Node::narrowColumn of a column the node cannot hold.
inline constexpr std::uint16_t kWideColumn = 0xFFFF;
static_assert(sizeof(Node) == 16);

/// One step of a key path: a mapping key, or a list position when index >= 0.
struct PathSegment {
  std::string_view key;
  std::int64_t index = -1;
};

/// "tftp.ipxe", "image mounts[2].source"; empty for the root.
std::string FormatPath(const std::vector<PathSegment>& path);

/// "line L, column C: PATH: MESSAGE", leaving out "PATH: " for the root.
util::Error LocatedError(std::uint32_t line, std::uint32_t column,
                         const std::vector<PathSegment>& path, std::string_view message);

/// The message for a mapping key given a second time, first at line and
/// column.
std::string GivenTwice(std::string_view key, std::uint32_t line, std::uint32_t column);

/// The failure of reading YAML that runs out of memory.
inline constexpr std::string_view kOutOfMemory = "out of memory while reading YAML";

class Document {
 public:
  using Index = std::uint32_t;

  /// False when the text held no document (empty, or only comments).
  bool HasRoot() const { return !nodes_.empty(); }
  Index Root() const { return 0; }

  const Node& At(Index i) const { return nodes_[i]; }
  /// The node an alias names; any other node itself.
  Index Resolve(Index i) const { return nodes_[i].kind == NodeKind::kAlias ? nodes_[i].a : i; }
  /// The first child of a sequence or mapping (valid when it has children).
  static Index FirstChild(Index i) { return i + 1; }
  /// The node after i and all its descendants: i's next sibling.
  Index Next(Index i) const {
    const Node& n = nodes_[i];
    return n.kind == NodeKind::kSequence || n.kind == NodeKind::kMapping ? n.a : i + 1;
  }

  std::string_view Text(const Node& n) const {
    return n.a != kTextApart ? std::string_view(text_.data() + n.a, n.b)
                             : ApartText(&n - nodes_.data(), n.b);
  }
  /// The 1-based column of a node of this document.
  std::uint32_t Column(const Node& n) const {
    return n.narrowColumn != kWideColumn ? n.narrowColumn : WideColumn(&n - nodes_.data());
  }
  std::string_view Tag(const Node& n) const { return tags_[n.tag]; }
  /// A null scalar: an untagged plain word of kNullWords, or one tagged as
  /// null. Aliases are resolved first.
  bool IsNull(Index i) const;

  /// For a reader that reads no node before i again, nor its text: gives
  /// their memory back to the system a large piece at a time, so that what
  /// is made of a large document need not sit beside all of it. Those nodes
  /// then read as zeros. Nothing is given back while an alias could name an
  /// earlier node.
  void Release(Index i) {
    if (i >= releaseFrom_) ReleaseBefore(i);
  }

 private:
  friend class TreeBuilder;
  friend class JsonBuilder;
  std::vector<Node> nodes_;
  std::string text_;
  std::vector<std::string> tags_{std::string()};
  // The columns of kWideColumn and longer, by node, in node order.
  std::vector<std::pair<Index, std::uint32_t>> wideColumns_;
  // Long texts, by node in node order, each in the buffer the parser made
  // for it: copied into text_, a text of many megabytes would cost as much
  // again in fresh memory. Their nodes' offset is kTextApart.
  struct FreeText {
    void operator()(char* p) const;
  };
  std::vector<std::pair<Index, std::unique_ptr<char, FreeText>>> apartTexts_;
  static constexpr std::uint32_t kTextApart = 0xFFFFFFFF;
  void ReleaseBefore(Index i);
  std::uint32_t WideColumn(std::ptrdiff_t i) const;
  std::string_view ApartText(std::ptrdiff_t i, std::uint32_t size) const;
  /// Appends a node; gives its index.
  Index Add(NodeKind kind, bool plain, std::uint16_t tag, std::uint32_t line, std::uint32_t column,
            std::uint32_t a, std::uint32_t b) {
    const auto idx = static_cast<Index>(nodes_.size());
    const bool wide = column >= kWideColumn;
    if (wide) wideColumns_.emplace_back(idx, column);
    nodes_.push_back(Node{kind, plain, tag, wide ? kWideColumn : static_cast<std::uint16_t>(column),
                          line, a, b});
    return idx;
  }

  bool aliases_ = false;
  Index releaseFrom_ = 0;  // Release does nothing before this node
  // How many bytes from the start of nodes_ and of text_ were given back.
  std::size_t nodeBytesReleased_ = 0;
  std::size_t textBytesReleased_ = 0;
  std::size_t apartFreed_ = 0;  // apartTexts_ before this were freed
};

/// Nesting and alias limits of Read.
inline constexpr std::size_t kMaxDepth = 10000;
inline constexpr std::size_t kMaxFlowDepth = 100;
inline constexpr std::uint64_t kExpansionFloor = 1000000;
inline constexpr std::uint64_t kExpansionFactor = 10;

/// The longest text Read takes (its offsets into the text are 32-bit),
/// and the error for a longer one of size bytes.
inline constexpr std::size_t kMaxInput = std::size_t{1} << 30;
util::Error TooLarge(std::uint64_t size);

/// Reads YAML text. A text with more than one document fails. Every failure
/// names the line and column, and the key path where one is known. Running
/// out of memory throws std::bad_alloc: callers run it through NoThrow.
util::Result<Document> Read(std::string_view data);

}  // namespace tovrik::yaml

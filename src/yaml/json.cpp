/*
 * Builds a Document from JSON text by recursive descent, in one forward pass. Value looks at the
 * first character and hands over to the collection, string or bare word reader. Nodes are appended
 * in text order, a parent before its children, and scalar texts go into the document's shared
 * pool. The first refusal unwinds as false up to Run, which then returns nothing, so a half-built
 * tree never gets out.
 */
#include "yaml/json.h"

#include <cstdint>
#include <string>

namespace tovrik::yaml {

// Holds the cursor, the line state and the growing tree for one text. Run moves the tree out, so a
// builder serves for a single run.
class JsonBuilder {
 public:
  explicit JsonBuilder(std::string_view text) : text_(text) {}

  std::optional<Document> Run() {
    SkipBlanks();
    if (!Value(0)) return std::nullopt;
    SkipBlanks();
    // Anything but blanks after the value refuses the whole text.
    if (at_ != text_.size()) return std::nullopt;
    return std::move(doc_);
  }

 private:
  bool Value(std::size_t depth) {
    if (at_ == text_.size()) return false;
    const char c = text_[at_];
    if (c == '[' || c == '{') return Collection(c == '{', depth + 1);
    if (c == '"') return String();
    return Word();
  }

  // Blanks and line breaks, counting lines and columns as the parser marks
  // them (1-based; each ASCII byte is one column).
  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        // Only this place tracks lines, which suffices because strings refuse raw line breaks and
        // words stop at them.
        lineStart_ = at_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++at_;
    }
  }

  std::uint32_t Column() const { return static_cast<std::uint32_t>(at_ - lineStart_ + 1); }

  // Marks the node with the cursor's place, so it must be called before at_ moves past the first
  // character. The two zeros are filled in once the extent is known.
  std::uint32_t Push(NodeKind kind, bool plain) {
    return doc_.Add(kind, plain, 0, line_, Column(), 0, 0);
  }

  bool Collection(bool mapping, std::size_t depth) {
    // Bounds the recursion as well; the outermost collection has depth 1.
    if (depth > kMaxFlowDepth) return false;
    const std::uint32_t idx = Push(mapping ? NodeKind::kMapping : NodeKind::kSequence, true);
    const char close = mapping ? '}' : ']';
    ++at_;
    SkipBlanks();
    std::uint32_t children = 0;
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
    } else {
      for (;;) {
        if (mapping) {
          // A key must be a quoted string, and is checked for repetition while it is still the
          // newest node.
          if (at_ == text_.size() || text_[at_] != '"' || !String() || !NewKey(idx)) return false;
          SkipBlanks();
          if (at_ == text_.size() || text_[at_] != ':') return false;
          ++at_;
          SkipBlanks();
          // Keys and values count separately, so a mapping's count is twice its pairs.
          ++children;
        }
        if (!Value(depth)) return false;
        ++children;
        SkipBlanks();
        if (at_ == text_.size()) return false;
        // Takes the closing bracket or the comma. After a comma another entry must follow: in
        // "[1,]" the "]" reaches Word, which finds no characters and refuses.
        const char c = text_[at_++];
        if (c == close) break;
        if (c != ',') return false;
        SkipBlanks();
      }
    }
    // Looked up again by index, as nodes added since may have moved the vector. For {"a":[1,2]}
    // the nodes are mapping 0, key 1, list 2 and numbers 3 and 4; both collections end at 5 and
    // have 2 children.
    Node& n = doc_.nodes_[idx];
    n.a = static_cast<std::uint32_t>(doc_.nodes_.size());
    n.b = children;
    return true;
  }

  // The key just read differs from the earlier keys of the mapping at idx.
  bool NewKey(std::uint32_t idx) const {
    const auto key = static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
    const std::string_view text = doc_.Text(doc_.At(key));
    // Starts at the first key and steps over key and value together. Decoded texts are compared,
    // so "\/" and "/" are the same key. The work grows with the square of the key count, which
    // suits short objects.
    for (std::uint32_t k = idx + 1; k < key; k = doc_.Next(doc_.Next(k))) {
      if (doc_.Text(doc_.At(k)) == text) return false;
    }
    return true;
  }

  // Raw control characters and bytes beyond ASCII are refused here, leaving such texts to the
  // other reader.
  static bool Ordinary(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  }

  bool String() {
    const std::uint32_t idx = Push(NodeKind::kScalar, false);
    const std::size_t start = doc_.text_.size();
    // The first step skips the opening quote.
    for (++at_;;) {
      // The bytes up to a quote, an escape or a byte to refuse go in whole.
      const std::size_t from = at_;
      while (at_ < text_.size() && Ordinary(text_[at_])) ++at_;
      doc_.text_.append(text_.substr(from, at_ - from));
      if (at_ == text_.size()) return false;
      const char c = text_[at_++];
      if (c == '"') break;
      if (c != '\\') return false;
      if (at_ == text_.size()) return false;
      // The escapes JSON has but \u, each letter followed by what it stands for.
      constexpr std::string_view kEscapes = "\"\"\\\\//b\bf\fn\nr\rt\t";
      const char letter = text_[at_++];
      // Steps through the pairs by twos, so only the letters are compared: n matches at 10 and
      // gives the line feed at 11, while u runs to the end and refuses.
      std::size_t e = 0;
      while (e < kEscapes.size() && kEscapes[e] != letter) e += 2;
      if (e == kEscapes.size()) return false;
      doc_.text_ += kEscapes[e + 1];
    }
    Node& n = doc_.nodes_[idx];
    n.a = static_cast<std::uint32_t>(start);
    // The length is that of the decoded text, so an escape counts as one byte.
    n.b = static_cast<std::uint32_t>(doc_.text_.size() - start);
    return true;
  }

  // A number or one of the words true, false and null: a plain scalar.
  bool Word() {
    const std::uint32_t idx = Push(NodeKind::kScalar, true);
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
      if (!word) break;
      ++at_;
    }
    if (at_ == start) return false;
    Node& n = doc_.nodes_[idx];
    n.a = static_cast<std::uint32_t>(doc_.text_.size());
    n.b = static_cast<std::uint32_t>(at_ - start);
    doc_.text_.append(text_.substr(start, at_ - start));
    return true;
  }

  std::string_view text_;
  Document doc_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
  std::size_t lineStart_ = 0;
};

std::optional<Document> ReadJson(std::string_view text) { return JsonBuilder(text).Run(); }

}  // namespace tovrik::yaml

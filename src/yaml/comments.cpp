#include "yaml/comments.h"

#include <yaml.h>

#include <algorithm>
#include <cstddef>

namespace tovrik::yaml {
namespace {

// The byte offsets of the scanner's marks, which count characters: a cursor
// that only moves forward, as the marks of the tokens that hold text do.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view text) : text_(text) {
    if (text.starts_with("\xEF\xBB\xBF")) byte_ = 3;  // the byte order mark is no character
  }
  std::size_t At(std::size_t index) {
    while (chars_ < index && byte_ < text_.size()) {
      ++byte_;
      while (byte_ < text_.size() && (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80) {
        ++byte_;
      }
      ++chars_;
    }
    return byte_;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

// A "#" at the start of a line or after a blank, in text between tokens.
bool CommentIn(std::string_view gap) {
  for (std::size_t at = gap.find('#'); at != std::string_view::npos; at = gap.find('#', at + 1)) {
    if (at == 0 || gap[at - 1] == ' ' || gap[at - 1] == '\t' || gap[at - 1] == '\n' ||
        gap[at - 1] == '\r') {
      return true;
    }
  }
  return false;
}

bool HoldsText(yaml_token_type_t type) {
  return type == YAML_SCALAR_TOKEN || type == YAML_ANCHOR_TOKEN || type == YAML_ALIAS_TOKEN ||
         type == YAML_TAG_TOKEN || type == YAML_VERSION_DIRECTIVE_TOKEN ||
         type == YAML_TAG_DIRECTIVE_TOKEN;
}

}  // namespace

bool HoldsComments(std::string_view text) {
  if (text.find('#') == std::string_view::npos) return false;
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  ByteOffsets offsets(text);
  std::size_t gap = 0;  // where the text after the last token begins
  bool found = false;
  for (bool more = true; more && !found;) {
    yaml_token_t token;
    if (yaml_parser_scan(&parser, &token) == 0) break;
    more = token.type != YAML_STREAM_END_TOKEN && token.type != YAML_NO_TOKEN;
    if (!more) {
      found = CommentIn(text.substr(std::min(gap, text.size())));
    } else if (HoldsText(token.type)) {
      const std::size_t start = offsets.At(token.start_mark.index);
      const std::size_t end = offsets.At(token.end_mark.index);
      if (start >= gap) found = CommentIn(text.substr(gap, start - gap));
      const bool block = token.type == YAML_SCALAR_TOKEN &&
                         (token.data.scalar.style == YAML_LITERAL_SCALAR_STYLE ||
                          token.data.scalar.style == YAML_FOLDED_SCALAR_STYLE);
      if (block && !found) {
        // The header line ("| # note") is part of the token.
        const std::string_view body = text.substr(start, end - start);
        found = CommentIn(body.substr(0, body.find('\n')));
      }
      gap = std::max(gap, end);
    }
    yaml_token_delete(&token);
  }
  yaml_parser_delete(&parser);
  return found;
}

}  // namespace tovrik::yaml

#pragma once

// The parser's events one at a time, for a reader that takes the common forms
// of a document itself and leaves every other to Read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tovrik::yaml {

enum class EventKind {
  kStreamStart,
  kStreamEnd,
  kDocumentStart,
  kDocumentEnd,
  kScalar,
  kAlias,
  kSequenceStart,
  kSequenceEnd,
  kMappingStart,
  kMappingEnd,
};

struct Event {
  EventKind kind = EventKind::kStreamStart;
  /// A scalar's text: valid until the next event is read.
  std::string_view text;
  bool plain = false;      ///< a scalar written without quotes or block indicator
  bool decorated = false;  ///< the node bears a tag or an anchor
  std::size_t at = 0;      ///< where it begins in the text, as the parser counts
  std::uint32_t line = 0;  ///< 1-based
  std::uint32_t column = 0;
};

class EventStream {
 public:
  /// Reads data, which outlives the stream.
  explicit EventStream(std::string_view data);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  /// The next event into e; false where the text is not YAML, or after the
  /// end of the stream.
  bool Next(Event& e);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace tovrik::yaml

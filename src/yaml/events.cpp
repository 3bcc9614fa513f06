/*
 * Turns libyaml's pull parser into a stream of small Event records. Each call to Next frees the
 * previous libyaml event, parses one more and translates it. Scalar text is not copied: it points
 * into the libyaml event held by the Parser, which is why it dies with the following call.
 */
#include "yaml/events.h"

#include <yaml.h>

#include <cstdint>

#include "yaml/long_text.h"

namespace tovrik::yaml {
namespace {

bool Decorated(const yaml_char_t* tag, const yaml_char_t* anchor) {
  return tag != nullptr || anchor != nullptr;
}

}  // namespace

// Owns the libyaml parser and its current event. live tells whether event holds something to free,
// and ended that the stream end was delivered. Copying is barred because two owners would free the
// same memory.
struct EventStream::Parser {
  yaml_parser_t parser{};
  yaml_event_t event{};
  bool live = false;
  bool ended = false;

  explicit Parser(std::string_view data) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size());
  }
  ~Parser() {
    Clear();
    yaml_parser_delete(&parser);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Resetting live makes a repeated call harmless, as when the destructor follows a failed Next.
  void Clear() {
    if (live) yaml_event_delete(&event);
    live = false;
  }
};

EventStream::EventStream(std::string_view data) : parser_(std::make_unique<Parser>(data)) {}

EventStream::~EventStream() = default;

bool EventStream::Next(Event& e) {
  Parser& p = *parser_;
  p.Clear();
  if (p.ended || !yaml_parser_parse(&p.parser, &p.event)) return false;
  p.live = true;
  const yaml_event_t& ev = p.event;
  // The caller may pass the same Event again, so nothing of the last one may linger.
  e.text = {};
  e.plain = false;
  e.decorated = false;
  e.at = ev.start_mark.index;
  // libyaml counts lines and columns from 0.
  e.line = static_cast<std::uint32_t>(ev.start_mark.line + 1);
  e.column = static_cast<std::uint32_t>(ev.start_mark.column + 1);
  switch (ev.type) {
    case YAML_STREAM_START_EVENT:
      e.kind = EventKind::kStreamStart;
      break;
    case YAML_STREAM_END_EVENT:
      e.kind = EventKind::kStreamEnd;
      // The stream end itself is still delivered; the next call returns false.
      p.ended = true;
      break;
    case YAML_DOCUMENT_START_EVENT:
      e.kind = EventKind::kDocumentStart;
      break;
    case YAML_DOCUMENT_END_EVENT:
      e.kind = EventKind::kDocumentEnd;
      break;
    case YAML_SCALAR_EVENT:
      // Before a copy of it stands beside it.
      CutLongText(p.event);
      e.kind = EventKind::kScalar;
      // Taken after the cut, since realloc may have moved the buffer.
      e.text = {reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length};
      e.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
      e.decorated = Decorated(ev.data.scalar.tag, ev.data.scalar.anchor);
      break;
    case YAML_ALIAS_EVENT:
      e.kind = EventKind::kAlias;
      e.decorated = true;
      break;
    case YAML_SEQUENCE_START_EVENT:
      e.kind = EventKind::kSequenceStart;
      e.decorated = Decorated(ev.data.sequence_start.tag, ev.data.sequence_start.anchor);
      break;
    case YAML_SEQUENCE_END_EVENT:
      e.kind = EventKind::kSequenceEnd;
      break;
    case YAML_MAPPING_START_EVENT:
      e.kind = EventKind::kMappingStart;
      e.decorated = Decorated(ev.data.mapping_start.tag, ev.data.mapping_start.anchor);
      break;
    case YAML_MAPPING_END_EVENT:
      e.kind = EventKind::kMappingEnd;
      break;
    default:
      // The event is still marked live, so the next Clear or the destructor frees it.
      return false;
  }
  return true;
}

}  // namespace tovrik::yaml

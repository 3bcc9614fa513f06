#pragma once

// Long scalar texts as the parser hands them out, for the module's readers of
// its events.

#include <yaml.h>

#include <cstddef>
#include <cstdlib>

namespace tovrik::yaml {

/// A scalar text from this size on is a long one.
inline constexpr std::size_t kLongText = std::size_t{1} << 20;

/// Cuts the buffer of a long scalar of event to its text. The parser doubles
/// a text's buffer as it grows, and fills what it adds with zeros: a long
/// text's buffer holds up to twice its size, which should not stand beside a
/// copy of it, nor be kept as it is.
inline void CutLongText(yaml_event_t& event) {
  auto& s = event.data.scalar;
  if (event.type != YAML_SCALAR_EVENT || s.length < kLongText) return;
  if (void* fitted = std::realloc(s.value, s.length + 1); fitted != nullptr) {
    s.value = static_cast<yaml_char_t*>(fitted);
  }
}

}  // namespace tovrik::yaml

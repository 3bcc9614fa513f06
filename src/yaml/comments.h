#pragma once

#include <string_view>

namespace tovrik::yaml {

/// True when the YAML text holds a comment: a "#" that begins a comment, not
/// one inside a text, a tag or an anchor. A text the scanner cannot read
/// holds none.
bool HoldsComments(std::string_view text);

}  // namespace tovrik::yaml

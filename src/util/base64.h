#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrik::util {

/// Appends bytes in standard base64 with padding, on one line.
void AppendBase64(std::string& out, std::string_view bytes);

/// Standard base64; blanks and line breaks between groups are allowed.
/// Nothing when the text holds another character, data after padding or
/// set bits past the last whole byte.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace tovrik::util

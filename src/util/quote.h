#pragma once

#include <string>
#include <string_view>

namespace tovrik::util {

/// text in double quotes, with quotes, backslashes, control characters,
/// invisible characters and invalid UTF-8 bytes escaped ("a\tb", "\xff").
std::string Quote(std::string_view text);

/// Appends the character r as it stands between quote characters: quote and
/// backslash behind a backslash, unprintable characters as escapes.
void AppendEscaped(std::string& out, char32_t r, char quote);

}  // namespace tovrik::util

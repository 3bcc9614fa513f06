#pragma once

#include <string>
#include <string_view>

namespace tovrik::util {

/// text in double quotes, with quotes and backslashes escaped, and every
/// character that is not printable (util/printable.h) and every invalid UTF-8
/// byte written as an escape ("a\tb", "\u200b", "\U000e0001", "\xff").
std::string Quote(std::string_view text);

/// text as it is when it holds only printable characters and is well-formed
/// UTF-8, otherwise Quote(text): a value from a file or the command line can
/// reach the terminal in a message without driving it.
std::string Printable(std::string_view text);

/// Appends the character r as it stands between quote characters: quote and
/// backslash behind a backslash, unprintable characters as escapes.
void AppendEscaped(std::string& out, char32_t r, char quote);

}  // namespace tovrik::util

#pragma once

#include <string>
#include <string_view>

namespace tovrik::cli {

/// text in double quotes, with quotes, backslashes, control characters,
/// invisible characters and invalid UTF-8 bytes escaped ("a\tb", "\xff").
std::string Quote(std::string_view text);

/// One option letter in single quotes, escaped the same way ('x', '\'').
/// A byte above 0x7f stands for the character of that number.
std::string QuoteLetter(unsigned char letter);

}  // namespace tovrik::cli

#pragma once

#include <string_view>

namespace tovrik::util {

/// Whether c is printable: a letter, mark, number, punctuation or symbol in
/// the Unicode sense, or the ASCII space. Other spaces, controls, format
/// characters, surrogates, private use and unassigned code points are not.
bool IsPrintable(char32_t c);

/// The Unicode version the table of printable characters was made from.
std::string_view PrintableUnicodeVersion();

}  // namespace tovrik::util

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrik::util {

/// Decodes the UTF-8 character at text[i] (i < text.size()) into cp; gives
/// its length in bytes, or 0 when the bytes there are no well-formed
/// character (overlong forms, surrogates and values past U+10FFFF included).
/// cp is unspecified when 0 is returned.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp);

/// Appends the UTF-8 form of the character cp (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tovrik::util

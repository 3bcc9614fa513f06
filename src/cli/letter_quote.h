#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrik::cli {

/// The length in bytes of the letter that group begins with: one UTF-8
/// character, or one byte where the bytes are no character.
std::size_t LetterLength(std::string_view group);

/// The letter that group begins with, in single quotes and escaped like
/// util::Quote ('x', '\'', 'é', '\xff').
std::string QuoteLetter(std::string_view group);

}  // namespace tovrik::cli

#pragma once

#include <string>

namespace tovrik::cli {

/// One option letter in single quotes, escaped like util::Quote ('x', '\'').
/// A byte above 0x7f stands for the character of that number.
std::string QuoteLetter(unsigned char letter);

}  // namespace tovrik::cli

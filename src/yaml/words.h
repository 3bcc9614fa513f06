#pragma once

// Plain words that a YAML reader takes for something other than a text. The
// reader and decoder resolve them; the writer quotes a text that spells one.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "util/switch.h"

namespace tovrik::yaml {

/// Untagged plain scalars that read as null.
inline constexpr std::array<std::string_view, 5> kNullWords = {"", "~", "null", "Null", "NULL"};

/// Whether an untagged plain scalar of text reads as null.
constexpr bool IsNullWord(std::string_view text) {
  // Most texts are longer than any of the words.
  constexpr std::size_t kLongest =
      std::max_element(kNullWords.begin(), kNullWords.end(),
                       [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
          ->size();
  if (text.size() > kLongest) return false;
  for (std::string_view word : kNullWords) {
    if (text == word) return true;
  }
  return false;
}

/// Switch words, the old forms y, yes, on, n, no and off included, each in
/// lower, capitalised and upper case (y and n in two).
inline constexpr std::array<std::string_view, 11> kTrueWords = {
    "true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
inline constexpr std::array<std::string_view, 11> kFalseWords = {
    "false", "False", "FALSE", "n", "N", "no", "No", "NO", "off", "Off", "OFF"};

/// The switch words above as one grammar.
inline constexpr util::SwitchWords kSwitchWords{kTrueWords, kFalseWords};

/// The plain key that would merge a mapping into the one holding it.
inline constexpr std::string_view kMergeKey = "<<";

/// The plain word that YAML 1.1 readers take for the value key.
inline constexpr std::string_view kValueKey = "=";

}  // namespace tovrik::yaml

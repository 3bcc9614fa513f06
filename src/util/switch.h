#pragma once

// Switches: an optional boolean read as off when absent, and the words that
// spell one in a grammar.

#include <optional>
#include <span>
#include <string_view>

namespace tovrik::util {

/// A switch that may be absent, read as off when absent.
inline bool IsOn(const std::optional<bool>& p) { return p.value_or(false); }

/// The words of one grammar that turn a switch on and off.
struct SwitchWords {
  std::span<const std::string_view> on;
  std::span<const std::string_view> off;
};

/// true for a word of words.on, false for one of words.off, else nothing.
inline std::optional<bool> ParseSwitch(std::string_view text, const SwitchWords& words) {
  for (const std::string_view w : words.on) {
    if (w == text) return true;
  }
  for (const std::string_view w : words.off) {
    if (w == text) return false;
  }
  return std::nullopt;
}

}  // namespace tovrik::util

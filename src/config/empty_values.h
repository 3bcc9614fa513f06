#pragma once

// The empty value of each field kind. Applying defaults sets only empty
// fields, and the writer leaves out fields marked so while they are empty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::config {

inline bool IsEmptyValue(const std::string& v) { return v.empty(); }
inline bool IsEmptyValue(std::int64_t v) { return v == 0; }
/// A switch is empty when absent, a section when absent.
template <typename T>
bool IsEmptyValue(const std::optional<T>& v) {
  return !v.has_value();
}
template <typename T>
bool IsEmptyValue(const std::vector<T>& v) {
  return v.empty();
}
template <typename K, typename V>
bool IsEmptyValue(const std::map<K, V>& v) {
  return v.empty();
}

}  // namespace tovrik::config

#pragma once

// Applying the default texts of a record's field table. Fields are visited in
// order; a field with a default text that still holds its empty value is set
// from the text, and present sections and record entries of lists get the
// defaults of their own tables when their field is reached.

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/decode.h"
#include "config/empty_values.h"
#include "config/fields.h"
#include "util/error.h"
#include "yaml/reader.h"

namespace tovrik::config {

template <Record R>
util::Status ApplyDefaults(R& rec);

namespace defaults_detail {

util::Status SetDefault(std::string& v, std::string_view text);
util::Status SetDefault(std::int64_t& v, std::string_view text);
util::Status SetDefault(std::optional<bool>& v, std::string_view text);

/// Lists and mappings take JSON texts, which are YAML flow text; JSON object
/// members fill record entries by field name without regard to case.
template <typename T>
util::Status FillFromJson(T& v, std::string_view text, std::string_view none) {
  v = T{};
  if (text == none) return {};
  util::Result<yaml::Document> doc = yaml::Read(text);
  if (!doc.ok()) return doc.error();
  if (!doc->HasRoot()) return {};
  return Decoder(*doc, MatchFields::kByNameIgnoringCase).Decode(doc->Root(), v);
}
template <typename T>
util::Status SetDefault(std::vector<T>& v, std::string_view text) {
  return FillFromJson(v, text, "[]");
}
inline util::Status SetDefault(std::map<std::string, std::string>& v, std::string_view text) {
  return FillFromJson(v, text, "{}");
}

template <typename T>
inline constexpr bool kIsSection = false;
template <Record R>
inline constexpr bool kIsSection<std::optional<R>> = true;

/// A section takes no default text: its defaults are its own fields'.
template <Record R>
constexpr bool SectionsHaveNoDefaultText() {
  bool none = true;
  ForEachField<R>([&](const auto& field) {
    using V = typename std::remove_cvref_t<decltype(field)>::ValueType;
    if constexpr (kIsSection<V>) none = none && field.defaultText == nullptr;
  });
  return none;
}

template <typename T>
util::Status Descend(T&) {
  return {};
}
template <Record R>
util::Status Descend(std::optional<R>& v) {
  return v ? ApplyDefaults(*v) : util::Status();
}
template <Record R>
util::Status Descend(std::vector<R>& v) {
  for (R& entry : v) {
    if (util::Status st = ApplyDefaults(entry); !st.ok()) return st;
  }
  return {};
}

}  // namespace defaults_detail

/// Fails only on a malformed default text, naming the field's key.
template <Record R>
util::Status ApplyDefaults(R& rec) {
  static_assert(defaults_detail::SectionsHaveNoDefaultText<R>(), "a section takes no default text");
  util::Status result;
  ForEachField<R>([&](const auto& field) {
    if (!result.ok()) return;
    auto& value = field.of(rec);
    if constexpr (!defaults_detail::kIsSection<std::remove_cvref_t<decltype(value)>>) {
      if (field.defaultText != nullptr && IsEmptyValue(value)) {
        if (util::Status st = defaults_detail::SetDefault(value, field.defaultText); !st.ok()) {
          result = util::Error::Wrap(fmt::format("default text of {}", field.key), st.error());
          return;
        }
      }
    }
    if (util::Status st = defaults_detail::Descend(value); !st.ok()) {
      result = util::Error::Wrap(field.key, st.error());
    }
  });
  return result;
}

}  // namespace tovrik::config

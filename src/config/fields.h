#pragma once

// The declaration of a record's fields. Each record lists its fields once, in
// file order, through TOVRIK_FIELD; applying defaults, decoding and writing
// all walk that one list, so a key, an omit rule or a default text is stated
// in exactly one place.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace tovrik::config {

/// Whether a field is left out of the file while it is empty.
enum class Omit { kNever, kWhenEmpty };

template <typename Record, typename T>
struct Field {
  using RecordType = Record;
  using ValueType = T;

  std::string_view name;  ///< the field's own name; JSON default members match it without case
  std::string_view key;   ///< the key that binds it in the file
  T Record::*member;
  Omit omit;
  const char* defaultText;  ///< nullptr when the field has none

  constexpr T& of(Record& r) const { return r.*member; }
  constexpr const T& of(const Record& r) const { return r.*member; }
  constexpr bool omitEmpty() const { return omit == Omit::kWhenEmpty; }
};

inline constexpr const char* kNoDefault = nullptr;

/// A record type: one with a static Fields() giving a tuple of Field.
template <typename T>
concept Record = requires {
  T::Fields();
};

/// Calls f on each field declaration of R, in declaration order.
template <Record R, typename F>
constexpr void ForEachField(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, R::Fields());
}

template <Record R>
constexpr std::size_t FieldCount() {
  return std::tuple_size_v<decltype(R::Fields())>;
}

}  // namespace tovrik::config

/// Declares a field of the record type `Self` in scope: its member, key, omit
/// rule and default text (kNoDefault for none).
#define TOVRIK_FIELD(member_, key_, omit_, default_)                        \
  ::tovrik::config::Field<Self, decltype(Self::member_)> {                  \
#member_, key_, &Self::member_, ::tovrik::config::Omit::omit_, default_ \
  }

#pragma once

// The declaration of a record's fields. Each record lists its fields once, in
// file order, through TOVRIK_FIELD; applying defaults, decoding, the empty
// test and writing all walk that one table, so a key, an omit rule or a
// default text is stated in exactly one place.
//
// The table is data: each entry names the kind of its field and how to reach
// it in a record, so the code that walks tables is written once for all
// records rather than instantiated for each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/subnet.h"
#include "config/text_table.h"

namespace tovrik::config {

/// Whether a field is left out of the file while it is empty.
enum class Omit { kNever, kWhenEmpty };

/// What a field holds, and so how it is read, written and tested for empty.
enum class FieldKind : std::uint8_t {
  kText,        ///< std::string
  kInteger,     ///< std::int64_t
  kSwitch,      ///< std::optional<bool>
  kTextList,    ///< std::vector<std::string>
  kSubnetList,  ///< std::vector<IPNet>
  kTextMap,     ///< TextTable
  kSection,     ///< std::optional<R> of a record type R
  kRecordList,  ///< std::vector<R> of a record type R
};

/// A list of texts, subnets or records: what a given list replaces whole.
constexpr bool IsList(FieldKind kind) {
  return kind == FieldKind::kTextList || kind == FieldKind::kSubnetList ||
         kind == FieldKind::kRecordList;
}

struct RecordType;
struct SectionOps;
struct ListOps;

struct Field {
  std::string_view name;  ///< the field's own name; JSON default members match it without case
  std::string_view key;   ///< the key that binds it in the file
  Omit omit;
  const char* defaultText;  ///< nullptr when the field has none
  FieldKind kind;
  const RecordType* record;   ///< of a section or of the entries of a list; else nullptr
  const SectionOps* section;  ///< how a section holds its record; else nullptr
  const ListOps* list;        ///< how a list holds its records; else nullptr
  void* (*member)(void* record);

  bool omitEmpty() const { return omit == Omit::kWhenEmpty; }
  /// The field's value in a record of its table.
  void* in(void* rec) const { return member(rec); }
  // Reading only: the one accessor serves readers and writers.
  const void* in(const void* rec) const { return member(const_cast<void*>(rec)); }
  /// The same, as the type its kind names.
  template <typename T>
  T& of(void* rec) const {
    return *static_cast<T*>(in(rec));
  }
  template <typename T>
  const T& of(const void* rec) const {
    return *static_cast<const T*>(in(rec));
  }
};

/// A record type: its field table in file order.
struct RecordType {
  std::span<const Field> fields;
};

/// A section, std::optional<R>, seen without R.
struct SectionOps {
  void* (*value)(void* section);  ///< the record, or nullptr when absent
  void* (*emplace)(void* section);

  const void* Value(const void* section) const { return value(const_cast<void*>(section)); }
};

/// A list of records, std::vector<R>, seen without R.
struct ListOps {
  std::size_t (*size)(const void* list);
  void* (*entry)(void* list, std::size_t i);
  void* (*append)(void* list);
  void (*clear)(void* list);
  void (*reserve)(void* list, std::size_t count);

  const void* Entry(const void* list, std::size_t i) const {
    return entry(const_cast<void*>(list), i);
  }
};

inline constexpr const char* kNoDefault = nullptr;

/// What a key is for, for the manual page tovrik.conf(5). A record declares
/// one per field, in the order of its field table, in a static Docs() beside
/// Fields() (tools/conf_page.cpp checks that they match).
struct FieldDoc {
  std::string_view key;
  std::string_view text;
  /// The command that acts on the setting ("config --all"); empty when no
  /// command of this tool does, and the file only carries it.
  std::string_view usedBy;
};

/// The most fields a record may have.
inline constexpr std::size_t kMaxFields = 32;

/// A record: a type with a static Fields() giving its table.
template <typename T>
concept Record = requires {
  T::Fields();
};

namespace fields_detail {

template <typename T>
inline constexpr bool kIsSection = false;
template <typename T>
inline constexpr bool kIsSection<std::optional<T>> = !std::is_same_v<T, bool>;

template <typename T>
inline constexpr bool kIsRecordList = false;
template <typename T>
inline constexpr bool kIsRecordList<std::vector<T>> =
    !std::is_same_v<T, std::string> && !std::is_same_v<T, IPNet>;

template <typename T>
consteval FieldKind KindOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return FieldKind::kText;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return FieldKind::kInteger;
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    return FieldKind::kSwitch;
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return FieldKind::kTextList;
  } else if constexpr (std::is_same_v<T, std::vector<IPNet>>) {
    return FieldKind::kSubnetList;
  } else if constexpr (std::is_same_v<T, TextTable>) {
    return FieldKind::kTextMap;
  } else if constexpr (kIsSection<T>) {
    return FieldKind::kSection;
  } else {
    static_assert(kIsRecordList<T>, "a field kind the tables do not know");
    return FieldKind::kRecordList;
  }
}

template <typename R>
void* SectionValue(void* s) {
  auto& section = *static_cast<std::optional<R>*>(s);
  return section ? &*section : nullptr;
}
template <typename R>
void* EmplaceSection(void* s) {
  return &static_cast<std::optional<R>*>(s)->emplace();
}
template <typename R>
std::size_t ListSize(const void* l) {
  return static_cast<const std::vector<R>*>(l)->size();
}
template <typename R>
void* ListEntry(void* l, std::size_t i) {
  return &(*static_cast<std::vector<R>*>(l))[i];
}
template <typename R>
void* AppendEntry(void* l) {
  return &static_cast<std::vector<R>*>(l)->emplace_back();
}
template <typename R>
void ClearList(void* l) {
  static_cast<std::vector<R>*>(l)->clear();
}
template <typename R>
void ReserveList(void* l, std::size_t count) {
  static_cast<std::vector<R>*>(l)->reserve(count);
}

template <Record R>
inline constexpr auto kFields = R::Fields();

template <Record R>
consteval bool SectionsHaveNoDefaultText() {
  for (const Field& f : kFields<R>) {
    if (f.kind == FieldKind::kSection && f.defaultText != nullptr) return false;
  }
  return true;
}

// Decoding finds a field by its key, which one field at most may have.
template <Record R>
consteval bool KeysAreDistinct() {
  for (std::size_t i = 0; i < kFields<R>.size(); ++i) {
    for (std::size_t j = i + 1; j < kFields<R>.size(); ++j) {
      if (kFields<R>[i].key == kFields<R>[j].key) return false;
    }
  }
  return true;
}

template <Record R>
consteval RecordType MakeRecordType() {
  static_assert(kFields<R>.size() <= kMaxFields, "a record with more fields than kMaxFields");
  static_assert(KeysAreDistinct<R>(), "two fields of a record with one key");
  static_assert(SectionsHaveNoDefaultText<R>(), "a section takes no default text");
  return RecordType{kFields<R>};
}

template <typename R>
inline constexpr SectionOps kSectionOps{SectionValue<R>, EmplaceSection<R>};
template <typename R>
inline constexpr ListOps kListOps{ListSize<R>, ListEntry<R>, AppendEntry<R>, ClearList<R>,
                                  ReserveList<R>};

}  // namespace fields_detail

/// The record type of R, made from R::Fields().
template <Record R>
inline constexpr RecordType kRecordType = fields_detail::MakeRecordType<R>();

namespace fields_detail {

template <typename T>
consteval const RecordType* RecordOf() {
  if constexpr (kIsSection<T> || kIsRecordList<T>) {
    return &kRecordType<typename T::value_type>;
  } else {
    return nullptr;
  }
}
template <typename T>
consteval const SectionOps* SectionOpsOf() {
  if constexpr (kIsSection<T>) {
    return &kSectionOps<typename T::value_type>;
  } else {
    return nullptr;
  }
}
template <typename T>
consteval const ListOps* ListOpsOf() {
  if constexpr (kIsRecordList<T>) {
    return &kListOps<typename T::value_type>;
  } else {
    return nullptr;
  }
}

template <auto Member>
struct MemberOf;
template <typename C, typename T, T C::*M>
struct MemberOf<M> {
  static void* At(void* rec) { return &(static_cast<C*>(rec)->*M); }
};

}  // namespace fields_detail

}  // namespace tovrik::config

/// Declares a field of the record type `Self` in scope: its member, key, omit
/// rule and default text (kNoDefault for none).
// clang-format off
#define TOVRIK_FIELD(member_, key_, omit_, default_)                                \
  ::tovrik::config::Field{                                                          \
      #member_, key_, ::tovrik::config::Omit::omit_, default_,                      \
      ::tovrik::config::fields_detail::KindOf<decltype(Self::member_)>(),           \
      ::tovrik::config::fields_detail::RecordOf<decltype(Self::member_)>(),         \
      ::tovrik::config::fields_detail::SectionOpsOf<decltype(Self::member_)>(),     \
      ::tovrik::config::fields_detail::ListOpsOf<decltype(Self::member_)>(),        \
      &::tovrik::config::fields_detail::MemberOf<&Self::member_>::At}
// clang-format on

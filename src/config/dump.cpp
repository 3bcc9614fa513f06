// Dump: the whole record as YAML, walking the field tables.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/configuration.h"
#include "config/empty_values.h"
#include "config/no_throw.h"
#include "yaml/writer.h"

namespace tovrik::config {
namespace {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

using Mapping = std::map<std::string, std::string>;

template <Record R>
bool HasContent(const R& r) {
  bool any = false;
  ForEachField<R>([&](const auto& f) { any = any || !f.omitEmpty() || !IsEmptyValue(f.of(r)); });
  return any;
}

template <Record R>
void WriteFields(yaml::Writer& w, const R& r, std::size_t indent);

// Writes a value after its key or its "-", which stands at column indent.
template <typename T>
void WriteValue(yaml::Writer& w, const T& v, std::size_t indent) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.Text(v, indent);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.Integer(v);
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    w.Token(!v ? "null" : *v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, IPNet>) {
    w.Text(v.ToText(), indent);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      w.Token("null");
    } else {
      WriteValue(w, *v, indent);
    }
  } else if constexpr (Record<T>) {
    if (!HasContent(v)) {
      w.Token("{}");
    } else {
      w.EndLine();
      WriteFields(w, v, indent + 2);
    }
  } else if constexpr (IsVector<T>::value) {
    if (v.empty()) {
      w.Token("[]");
      return;
    }
    w.EndLine();
    for (const auto& entry : v) {
      w.BeginItem(indent + 2);
      if constexpr (Record<typename T::value_type>) {
        // A record puts its first key on the "-" line.
        if (HasContent(entry)) {
          WriteFields(w, entry, indent + 4);
        } else {
          w.Token("{}");
        }
      } else {
        WriteValue(w, entry, indent + 2);
      }
    }
  } else if constexpr (std::is_same_v<T, Mapping>) {
    if (v.empty()) {
      w.Token("{}");
      return;
    }
    std::vector<const Mapping::value_type*> entries;
    entries.reserve(v.size());
    for (const auto& e : v) entries.push_back(&e);
    // Stable: keys the order cannot tell apart keep the mapping's own order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
      return yaml::NaturalLess(a->first, b->first);
    });
    w.EndLine();
    for (const auto* e : entries) {
      w.BeginEntry(indent + 2, e->first);
      w.Text(e->second, indent + 2);
    }
  } else {
    static_assert(!sizeof(T), "a field kind the writer does not know");
  }
}

template <Record R>
void WriteFields(yaml::Writer& w, const R& r, std::size_t indent) {
  ForEachField<R>([&](const auto& f) {
    const auto& v = f.of(r);
    if (f.omitEmpty() && IsEmptyValue(v)) return;
    w.BeginEntry(indent, f.key);
    WriteValue(w, v, indent);
  });
}

}  // namespace

util::Result<std::string> TovrikYaml::Dump() const {
  return NoThrow(
      [this]() -> util::Result<std::string> {
        std::string out;
        if (!HasContent(*this)) {
          out = "{}\n";
          return out;
        }
        // Grows by doubling from there; a small file needs no second allocation.
        out.reserve(4096);
        yaml::Writer w(out);
        WriteFields(w, *this, 0);
        return out;
      },
      [] { return util::Error("out of memory while writing YAML"); });
}

}  // namespace tovrik::config

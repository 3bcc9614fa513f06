// Dump: the whole record as YAML, walking the field tables.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/empty_values.h"
#include "config/no_throw.h"
#include "util/huge_pages.h"
#include "yaml/writer.h"

namespace tovrik::config {
namespace {

// Whether a record's defaults are applied before the file is read into it:
// the whole record and its sections, not the entries of lists.
enum class Defaults { kApplied, kNotApplied };

// A field left out when empty is written all the same when empty and its
// default is not: left out, it would read back as the default.
bool Written(const Field& f, const void* rec, Defaults defaults) {
  if (!f.omitEmpty() || !IsEmptyField(f, rec)) return true;
  return defaults == Defaults::kApplied && HasNonEmptyDefault(f);
}

bool HasContent(const RecordType& type, const void* rec, Defaults defaults) {
  return std::any_of(type.fields.begin(), type.fields.end(),
                     [&](const Field& f) { return Written(f, rec, defaults); });
}

void WriteFields(yaml::Writer& w, const RecordType& type, const void* rec, std::size_t indent,
                 Defaults defaults);

// A record after its key or its "-": "{}" when it has nothing to show. A
// record in a list puts its first key on the "-" line.
void WriteRecord(yaml::Writer& w, const RecordType& type, const void* rec, std::size_t indent,
                 bool inList) {
  const Defaults defaults = inList ? Defaults::kNotApplied : Defaults::kApplied;
  if (!HasContent(type, rec, defaults)) {
    w.Token("{}");
    return;
  }
  if (!inList) w.EndLine();
  WriteFields(w, type, rec, indent + 2, defaults);
}

// The table holds its entries in the order of the file.
void WriteMapping(yaml::Writer& w, const TextTable& v, std::size_t indent) {
  if (v.empty()) {
    w.Token("{}");
    return;
  }
  w.EndLine();
  for (const auto [key, value] : v) {
    w.BeginEntry(indent + 2, key);
    w.Text(value, indent + 2);
  }
}

template <typename T, typename WriteEntry>
void WriteList(yaml::Writer& w, const std::vector<T>& v, std::size_t indent, WriteEntry entry) {
  if (v.empty()) {
    w.Token("[]");
    return;
  }
  w.EndLine();
  for (const T& e : v) {
    w.BeginItem(indent + 2);
    entry(e);
  }
}

// Writes a field's value after its key, which stands at column indent.
void WriteValue(yaml::Writer& w, const Field& f, const void* rec, std::size_t indent) {
  const void* value = f.in(rec);
  switch (f.kind) {
    case FieldKind::kText:
      w.Text(*static_cast<const std::string*>(value), indent);
      return;
    case FieldKind::kInteger:
      w.Integer(*static_cast<const std::int64_t*>(value));
      return;
    case FieldKind::kSwitch: {
      const auto& v = *static_cast<const std::optional<bool>*>(value);
      w.Token(!v ? "null" : *v ? "true" : "false");
      return;
    }
    case FieldKind::kTextList:
      WriteList(w, *static_cast<const std::vector<std::string>*>(value), indent,
                [&](const std::string& e) { w.Text(e, indent + 2); });
      return;
    case FieldKind::kSubnetList:
      WriteList(w, *static_cast<const std::vector<IPNet>*>(value), indent,
                [&](const IPNet& e) { w.Text(e.ToText(), indent + 2); });
      return;
    case FieldKind::kTextMap:
      WriteMapping(w, *static_cast<const TextTable*>(value), indent);
      return;
    case FieldKind::kSection: {
      const void* section = f.section->Value(value);
      if (section == nullptr) {
        w.Token("null");
      } else {
        WriteRecord(w, *f.record, section, indent, false);
      }
      return;
    }
    case FieldKind::kRecordList: {
      const std::size_t n = f.list->size(value);
      if (n == 0) {
        w.Token("[]");
        return;
      }
      w.EndLine();
      for (std::size_t i = 0; i < n; ++i) {
        w.BeginItem(indent + 2);
        WriteRecord(w, *f.record, f.list->Entry(value, i), indent + 2, true);
      }
      return;
    }
  }
}

void WriteFields(yaml::Writer& w, const RecordType& type, const void* rec, std::size_t indent,
                 Defaults defaults) {
  for (const Field& f : type.fields) {
    if (!Written(f, rec, defaults)) continue;
    w.BeginPlainEntry(indent, f.key);
    WriteValue(w, f, rec, indent);
  }
}

// The least buffer of Dump: a small file needs no second allocation.
constexpr std::size_t kFirstBuffer = 4096;

}  // namespace

util::Result<std::string> TovrikYaml::Dump() const {
  return NoThrow(
      [this]() -> util::Result<std::string> {
        std::string out;
        const RecordType& type = kRecordType<TovrikYaml>;
        if (!HasContent(type, this, Defaults::kApplied)) {
          out = "{}\n";
          return out;
        }
        // Room for the text parsed and a quarter more: a write-back fills the
        // buffer once, without the copies and fresh pages of one that grows by
        // doubling. Pages reserved and never written cost no memory.
        out.reserve(kFirstBuffer + parsedLength_.bytes + parsedLength_.bytes / 4);
        util::AdviseHugePages(out.data(), out.capacity());
        yaml::Writer w(out);
        WriteFields(w, type, this, 0, Defaults::kApplied);
        return out;
      },
      [] { return util::Error("out of memory while writing YAML"); });
}

}  // namespace tovrik::config

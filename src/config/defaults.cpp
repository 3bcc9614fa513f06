#include "config/defaults.h"

#include <fmt/core.h>

#include <optional>

#include "config/decode.h"
#include "config/empty_values.h"
#include "util/integer_text.h"
#include "yaml/json.h"
#include "yaml/reader.h"

namespace tovrik::config {
namespace {

// Lists and mappings take JSON texts, which are YAML flow text; JSON object
// members fill record entries by field name without regard to case. The
// texts are read without the YAML parser, which every run would otherwise
// start once per text; it reads only what that reading leaves to it.
util::Status FillFromJson(const Field& field, void* value, std::string_view text) {
  if (std::optional<yaml::Document> json = yaml::ReadJson(text)) {
    return Decoder(*json, MatchFields::kByNameIgnoringCase).DecodeField(json->Root(), field, value);
  }
  util::Result<yaml::Document> doc = yaml::Read(text);
  if (!doc.ok()) return doc.error();
  if (!doc->HasRoot()) return util::Ok();
  return Decoder(*doc, MatchFields::kByNameIgnoringCase).DecodeField(doc->Root(), field, value);
}

// Whether the JSON default text of a list or mapping holds entries; an empty
// one ("[]", "{}") leaves the value empty.
bool HoldsEntries(const Field& field) {
  return std::string_view(field.defaultText) != (field.kind == FieldKind::kTextMap ? "{}" : "[]");
}

util::Status SetDefault(const Field& field, void* rec) {
  const std::string_view text = field.defaultText;
  void* value = field.in(rec);
  switch (field.kind) {
    case FieldKind::kText:
      static_cast<std::string*>(value)->assign(text);
      return util::Ok();
    case FieldKind::kInteger:
      if (util::ParseInteger(text, util::kYamlIntegers, *static_cast<std::int64_t*>(value)) !=
          util::IntegerParse::kOk) {
        return util::Error(fmt::format("cannot read \"{}\" as an integer", text));
      }
      return util::Ok();
    case FieldKind::kSwitch:
      if (text != "true" && text != "false") {
        return util::Error(fmt::format("cannot read \"{}\" as a switch (true or false)", text));
      }
      *static_cast<std::optional<bool>*>(value) = text == "true";
      return util::Ok();
    case FieldKind::kTextMap:
    case FieldKind::kTextList:
    case FieldKind::kSubnetList:
    case FieldKind::kRecordList:
      return HoldsEntries(field) ? FillFromJson(field, value, text) : util::Ok();
    case FieldKind::kSection:
      break;
  }
  return util::Error("a section takes no default text");
}

// A list or mapping whose default text holds entries: one a file may replace.
bool MayDefer(const Field& field) {
  return (field.kind == FieldKind::kTextMap || IsList(field.kind)) && HoldsEntries(field);
}

// Sections and the record entries of lists get their own tables' defaults;
// the defaults of entries are never deferred.
util::Status Descend(const Field& field, void* rec, DeferredDefaults* deferred) {
  void* value = field.in(rec);
  if (field.kind == FieldKind::kSection) {
    void* section = field.section->value(value);
    return section == nullptr ? util::Ok() : ApplyDefaults(*field.record, section, deferred);
  }
  if (field.kind == FieldKind::kRecordList) {
    for (std::size_t i = 0, n = field.list->size(value); i < n; ++i) {
      if (util::Status st = ApplyDefaults(*field.record, field.list->entry(value, i)); !st.ok()) {
        return st;
      }
    }
  }
  return util::Ok();
}

util::Status SetDefaultOf(const Field& field, void* rec) {
  if (util::Status st = SetDefault(field, rec); !st.ok()) {
    return util::Error::Wrap(fmt::format("default text of {}", field.key), st.error());
  }
  return util::Ok();
}

}  // namespace

util::Status ApplyDefaults(const RecordType& type, void* rec, DeferredDefaults* deferred) {
  for (const Field& field : type.fields) {
    if (field.defaultText != nullptr && IsEmptyField(field, rec)) {
      if (deferred != nullptr && MayDefer(field)) {
        deferred->Defer(field);
      } else if (util::Status st = SetDefaultOf(field, rec); !st.ok()) {
        return st;
      }
    }
    if (util::Status st = Descend(field, rec, deferred); !st.ok())
      return util::Error::Wrap(field.key, st.error());
  }
  return util::Ok();
}

util::Status ApplyDeferredDefaults(const RecordType& type, void* rec,
                                   const DeferredDefaults& deferred) {
  for (const Field& field : type.fields) {
    util::Status st = util::Ok();
    if (field.kind == FieldKind::kSection) {
      void* section = field.section->value(field.in(rec));
      if (section != nullptr) st = ApplyDeferredDefaults(*field.record, section, deferred);
    } else if (deferred.Holds(field) && IsEmptyField(field, rec)) {
      if (st = SetDefaultOf(field, rec); !st.ok()) return st;
      st = Descend(field, rec, nullptr);
    }
    if (!st.ok()) return util::Error::Wrap(field.key, st.error());
  }
  return util::Ok();
}

}  // namespace tovrik::config

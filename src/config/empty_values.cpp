/*
 * Decides emptiness by field kind, once for a value in a record and once for a default text. Both
 * must agree on what empty means, since the writer combines them to see whether an omitted key
 * would read back changed.
 */
#include "config/empty_values.h"

#include "util/integer_text.h"

namespace tovrik::config {

bool IsEmptyField(const Field& field, const void* rec) {
  switch (field.kind) {
    case FieldKind::kText:
      return field.of<std::string>(rec).empty();
    case FieldKind::kInteger:
      return field.of<std::int64_t>(rec) == 0;
    case FieldKind::kSwitch:
      return !field.of<std::optional<bool>>(rec).has_value();
    case FieldKind::kTextList:
      return field.of<std::vector<std::string>>(rec).empty();
    case FieldKind::kSubnetList:
      return field.of<std::vector<IPNet>>(rec).empty();
    case FieldKind::kTextMap:
      return field.of<TextTable>(rec).empty();
    case FieldKind::kSection:
      // A present section is not empty, even when every field inside it is.
      return field.section->Value(field.in(rec)) == nullptr;
    case FieldKind::kRecordList:
      return field.list->size(field.in(rec)) == 0;
  }
  return true;
}

bool HasNonEmptyDefault(const Field& field) {
  if (field.defaultText == nullptr) return false;
  const std::string_view text = field.defaultText;
  switch (field.kind) {
    case FieldKind::kText:
      return !text.empty();
    case FieldKind::kInteger: {
      std::int64_t value = 0;
      // A default of "0" gives false, and so does a text that fails to parse.
      return util::ParseInteger(text, util::kYamlIntegers, value) == util::IntegerParse::kOk &&
             value != 0;
    }
    case FieldKind::kSwitch:
      // Even "false" counts, because the empty switch is an absent one.
      return true;
    case FieldKind::kTextList:
    case FieldKind::kSubnetList:
    case FieldKind::kRecordList:
      // Compared as text, so "[ ]" would count as non-empty.
      return text != "[]";
    case FieldKind::kTextMap:
    case FieldKind::kSection:
      break;
  }
  return false;
}

bool IsEmptyRecord(const RecordType& type, const void* rec) {
  for (const Field& field : type.fields) {
    if (!IsEmptyField(field, rec)) return false;
  }
  return true;
}

}  // namespace tovrik::config

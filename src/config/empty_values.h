#pragma once

// The empty value of each field kind. Applying defaults sets only empty
// fields, and the writer leaves out fields marked so while they are empty.

#include "config/fields.h"

namespace tovrik::config {

/// Whether the field of rec holds its kind's empty value: an empty text or
/// list or mapping, 0, an absent switch or section.
bool IsEmptyField(const Field& field, const void* rec);

/// Whether the field's default text gives a value that is not empty, so that
/// leaving the field out of a file would not read back as empty. A mapping
/// is never counted: the loader puts the defaults back into an empty one.
bool HasNonEmptyDefault(const Field& field);

/// Whether every field of rec holds its empty value.
bool IsEmptyRecord(const RecordType& type, const void* rec);

}  // namespace tovrik::config

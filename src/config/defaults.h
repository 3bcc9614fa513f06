#pragma once

// Applying the default texts of a record's field table. Fields are visited in
// order; a field with a default text that still holds its empty value is set
// from the text, and present sections and record entries of lists get the
// defaults of their own tables when their field is reached.

#include "config/fields.h"
#include "util/error.h"

namespace tovrik::config {

/// Fails only on a malformed default text, naming the field's key.
util::Status ApplyDefaults(const RecordType& type, void* rec);

template <Record R>
util::Status ApplyDefaults(R& rec) {
  return ApplyDefaults(kRecordType<R>, &rec);
}

}  // namespace tovrik::config

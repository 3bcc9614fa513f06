#pragma once

// Applying the default texts of a record's field table. Fields are visited in
// order; a field with a default text that still holds its empty value is set
// from the text, and present sections and record entries of lists get the
// defaults of their own tables when their field is reached.

#include <algorithm>
#include <vector>

#include "config/fields.h"
#include "util/error.h"

namespace tovrik::config {

/// The list and mapping fields of a record, outside list entries, whose
/// default texts wait for the file: a file mostly gives them whole, and
/// reading a default that the file replaces would be work thrown away. The
/// decoders drop each list the file gives; a list the file does not give, and
/// a mapping the file leaves empty, get their defaults once it is read.
class DeferredDefaults {
 public:
  void Defer(const Field& field) { fields_.push_back(&field); }
  /// The default of field is not applied: the file gives the list.
  void Drop(const Field& field) { std::erase(fields_, &field); }
  /// Mappings keep what a failed read left them.
  void DropMappings() {
    std::erase_if(fields_, [](const Field* f) { return f->kind == FieldKind::kTextMap; });
  }
  bool Holds(const Field& field) const {
    return std::find(fields_.begin(), fields_.end(), &field) != fields_.end();
  }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<const Field*> fields_;
};

/// Fails only on a malformed default text, naming the field's key. With
/// deferred set, the defaults of lists and mappings are noted there instead
/// of applied; ApplyDeferredDefaults applies them.
util::Status ApplyDefaults(const RecordType& type, void* rec, DeferredDefaults* deferred = nullptr);

/// Applies the defaults still deferred whose fields are empty.
util::Status ApplyDeferredDefaults(const RecordType& type, void* rec,
                                   const DeferredDefaults& deferred);

template <Record R>
util::Status ApplyDefaults(R& rec) {
  return ApplyDefaults(kRecordType<R>, &rec);
}

}  // namespace tovrik::config

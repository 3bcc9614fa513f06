/*
 * Counts the holders of a SourceFile in a plain int inside it, so holds on one file must not be
 * copied or dropped by two threads at once.
 */
#include "config/source_hold.h"

#include <utility>

#include "config/source_file.h"

namespace tovrik::config {

SourceHold::SourceHold(SourceFile* file) : file_(file) {
  if (file_ != nullptr) file_->holds = 1;
}

SourceHold::SourceHold(const SourceHold& other) : file_(other.file_) {
  if (file_ != nullptr) ++file_->holds;
}

SourceHold::SourceHold(SourceHold&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

// The parameter is already a hold of its own, copied or moved in; after the swap its destructor
// releases the file held before, which makes self-assignment harmless.
SourceHold& SourceHold::operator=(SourceHold other) noexcept {
  std::swap(file_, other.file_);
  return *this;
}

SourceHold::~SourceHold() {
  if (file_ != nullptr && --file_->holds == 0) delete file_;
}

}  // namespace tovrik::config

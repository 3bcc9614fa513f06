#pragma once

// A record's hold on the file it was read from (config/source_file.h). The
// copies of a record share it: the file stays open while one of them holds
// it. Declared apart from the file so that the record's header needs no
// standard headers for it.

namespace tovrik::config {

struct SourceFile;

/// It is no part of the record's value: any two compare equal.
class SourceHold {
 public:
  SourceHold() = default;
  /// Takes file, made with new and held by nothing else.
  explicit SourceHold(SourceFile* file);
  SourceHold(const SourceHold& other);
  SourceHold(SourceHold&& other) noexcept;
  SourceHold& operator=(SourceHold other) noexcept;
  ~SourceHold();

  /// The file, or null when none is held.
  const SourceFile* get() const { return file_; }
  bool operator==(const SourceHold&) const { return true; }

 private:
  SourceFile* file_ = nullptr;
};

}  // namespace tovrik::config

#pragma once

// New contents for a file, written in full to a temporary file beside it and
// moved over it only once every file of a set has been written, so a failure
// halfway leaves the old files as they were.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace tovrik::configure {

/// How a staged file reports failures: the phrase for a failure to create or
/// replace the file, and the phrase for a failure to write its contents.
struct StagedFilePhrases {
  std::string_view open;
  std::string_view write;
};

class StagedFile {
 public:
  StagedFile(std::string target, StagedFilePhrases phrases)
      : target_(std::move(target)), phrases_(phrases) {}
  /// Closes and removes the temporary file unless it was committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  /// Writes data to a new temporary file in the target's folder, flushes it
  /// to disk and closes it. The temporary file gets the owner of an existing
  /// target and the mode: newMode, or the existing target's mode when
  /// keepMode is set. Fails when the target is a directory.
  util::Status Stage(std::string_view data, mode_t newMode, bool keepMode);

  /// Moves the staged file over the target.
  util::Status Commit();

  const std::string& target() const { return target_; }

 private:
  util::Status OpenFailure(std::string_view op, int errnum) const;
  util::Status WriteFailure(std::string_view op, int errnum) const;

  std::string target_;
  StagedFilePhrases phrases_;
  std::string temp_;  // the temporary file while it exists
  int fd_ = -1;
};

/// The process's file creation mask.
mode_t CurrentUmask();

}  // namespace tovrik::configure

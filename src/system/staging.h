#pragma once

// Writing a new file beside the one it is to replace, so that neither a
// failure nor a crash leaves a torn file under the real name: the new file is
// made exclusively, never through a link, and private; it gets its owner,
// then its mode, then its data, is flushed to disk and closed, and only then
// renamed, after which the folder is flushed. StagedFile, the write-back
// through a folder, the copies kept beside a configuration and the key store
// are built on these steps.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovrik::system {

/// The owner and group a new file is given.
struct FileOwner {
  uid_t uid;
  gid_t gid;
  /// Where this process may not give them (EPERM), the file keeps the
  /// owner it was made with rather than failing.
  bool asFarAsAllowed = false;
};

/// A staging step that failed: its operation word ("remove", "open",
/// "chown", "chmod", "write", "fsync", "close", "rename") and the errno.
struct StageFailure {
  std::string_view op;
  int err;
};
using StageResult = std::optional<StageFailure>;

/// Creates name in the folder at (AT_FDCWD: the working folder)
/// exclusively, never through a link, for writing, with mode less the file
/// creation mask. -1 and errno on failure.
int CreateExclusive(int at, const std::string& name, mode_t mode);

/// Gives the open file fd the owner, when it has another, and then the
/// mode. The owner first: changing it clears set-id bits the mode may carry.
StageResult SetOwnerThenMode(int fd, const std::optional<FileOwner>& owner,
                             std::optional<mode_t> mode);

/// Writes data to fd, flushes it to disk and closes it; fd is closed on a
/// failure too.
StageResult WriteFlushClose(int fd, std::string_view data);

/// A file written under a fixed name of the tool's own in an open folder,
/// which a run that ends early may leave behind: a leftover of that name is
/// removed first. The file is closed, and the name removed, on destruction
/// unless the file was renamed.
class StagedName {
 public:
  StagedName(int at, std::string name) : at_(at), name_(std::move(name)) {}
  ~StagedName();
  StagedName(const StagedName&) = delete;
  StagedName& operator=(const StagedName&) = delete;

  /// Removes a leftover of the name ("remove"), creates the file with
  /// createMode less the file creation mask ("open") and gives it owner
  /// and mode where they are set ("chown", "chmod"). The file stays open
  /// for Write.
  StageResult Create(mode_t createMode, const std::optional<FileOwner>& owner,
                     std::optional<mode_t> mode);

  /// The file Create opened, until Write closes it.
  int fd() const { return fd_; }

  /// Writes data to the created file, flushes it and closes it.
  StageResult Write(std::string_view data);

  /// Renames the written file to another name of the folder.
  StageResult RenameTo(const std::string& to);

  /// Flushes the folder, making a rename durable ("fsync").
  StageResult FlushFolder() const;

 private:
  int at_;
  std::string name_;
  int fd_ = -1;
  bool exists_ = false;
};

}  // namespace tovrik::system

#pragma once

// Keeping two runs of the tool out of the same work: a lock file that only
// the running user can open, held with flock. Another user cannot hold it
// (a lock on a file or folder that others may open can be held by them for
// ever), and a run that finds it held says so once and waits a bounded time.

#include <chrono>
#include <string>

#include "system/folder_trust.h"
#include "util/error.h"

namespace tovrik::system {

/// How long a run waits for another run to let go of a lock.
inline constexpr std::chrono::seconds kRunLockWait{120};

/// A held lock file; on destruction its name is removed while it is still
/// held, then it is let go.
class RunLock {
 public:
  /// Opens name in the open folder at, or creates it (mode 0600, never
  /// through a link), and locks it. It must be a regular file of the running
  /// user with one name. When another run holds it, logs "waiting for
  /// another tovrik run to finish: PATH" once at WARN and tries again until
  /// wait has passed. path names the file in messages. The folder must stay
  /// open while the lock is held.
  static util::Result<RunLock> Take(int at, const std::string& name, const std::string& path,
                                    std::chrono::milliseconds wait = kRunLockWait);

  RunLock(RunLock&&) = default;
  RunLock& operator=(RunLock&&) = delete;
  ~RunLock();

 private:
  RunLock(int at, std::string name, Fd fd) : at_(at), name_(std::move(name)), fd_(std::move(fd)) {}

  int at_;
  std::string name_;
  Fd fd_;
};

}  // namespace tovrik::system

#pragma once

// Keeping a second tovrik run out while one writes a file. The lock is a
// file of the running user's own, mode 0600, in the folder of what is
// written: no other user can open it, so none can hold it. Where that folder
// takes no new name, a write lock on a descriptor opened for writing (of
// the file written) stands in. A busy lock is waited for a bounded time,
// saying so once.

#include <chrono>
#include <string>
#include <string_view>

#include "system/folder_trust.h"
#include "util/error.h"

namespace tovrik::system {

/// How long a run waits for another one before it gives up.
inline constexpr std::chrono::milliseconds kRunLockWait{5000};

/// A lock held; released (and its lock file removed) on destruction.
class RunLock {
 public:
  RunLock() = default;
  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

 private:
  friend util::Result<RunLock> TakeRunLock(int at, const std::string& name, int writable,
                                           std::string_view what, std::chrono::milliseconds wait);
  void Release();

  int at_ = -1;       // the folder of the lock file (not owned)
  std::string name_;  // the lock file's name there, empty for a write lock
  Fd fd_;
};

/// The name of the lock file of the file name, in the same folder
/// (".NAME.lock").
std::string RunLockName(std::string_view name);

/// Removes the lock file name from the folder at when a run that ended early
/// left it: a private file of the running user that no run holds.
void RemoveStaleRunLock(int at, const std::string& name);

/// Takes the lock file name in the open folder at (made when missing), or,
/// where the folder refuses a new name, a write lock on writable, a
/// descriptor open for writing (-1: none). A lock file that is no regular
/// file of one link, owned by the running user, is refused ("unsafe lock
/// file F: why"). While another run holds it, logs once at WARN "waiting for
/// another tovrik run to finish: WHAT" and fails after wait ("another tovrik
/// run is still writing WHAT").
util::Result<RunLock> TakeRunLock(int at, const std::string& name, int writable,
                                  std::string_view what,
                                  std::chrono::milliseconds wait = kRunLockWait);

}  // namespace tovrik::system

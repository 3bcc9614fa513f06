/*
 * Each step here hands back nothing on success, or the failed operation and its errno. StagedName
 * runs Create, Write, RenameTo and FlushFolder in that order, in a folder descriptor it does not
 * close. Its fd_ and exists_ record what the destructor must still undo.
 */
#include "system/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "system/retry.h"
#include "util/write_all.h"

namespace tovrik::system {

int CreateExclusive(int at, const std::string& name, mode_t mode) {
  return Retry([&] {
    return openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
}

StageResult SetOwnerThenMode(int fd, const std::optional<FileOwner>& owner,
                             std::optional<mode_t> mode) {
  if (owner) {
    struct stat now {};
    if (fstat(fd, &now) != 0) return StageFailure{"chown", errno};
    // With both ids already right, fchown is skipped. Under asFarAsAllowed an EPERM falls through
    // to the fchmod below.
    if ((now.st_uid != owner->uid || now.st_gid != owner->gid) &&
        fchown(fd, owner->uid, owner->gid) != 0 && !(owner->asFarAsAllowed && errno == EPERM)) {
      return StageFailure{"chown", errno};
    }
  }
  if (mode && fchmod(fd, *mode) != 0) return StageFailure{"chmod", errno};
  return std::nullopt;
}

StageResult WriteFlushClose(int fd, std::string_view data) {
  const auto fail = [fd](std::string_view op) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    close(fd);
    return StageFailure{op, err};
  };
  if (!util::WriteAll(fd, data)) return fail("write");
  if (Retry([&] { return fsync(fd); }) != 0) return fail("fsync");
  if (close(fd) != 0) return StageFailure{"close", errno};
  return std::nullopt;
}

StagedName::~StagedName() {
  if (fd_ >= 0) close(fd_);
  if (exists_) unlinkat(at_, name_.c_str(), 0);
}

StageResult StagedName::Create(mode_t createMode, const std::optional<FileOwner>& owner,
                               std::optional<mode_t> mode) {
  // A leftover would make the O_EXCL open fail with EEXIST.
  if (unlinkat(at_, name_.c_str(), 0) != 0 && errno != ENOENT) return StageFailure{"remove", errno};
  fd_ = CreateExclusive(at_, name_, createMode);
  if (fd_ < 0) return StageFailure{"open", errno};
  // Set before the owner and mode step, so that a failure there still gets the file removed.
  exists_ = true;
  return SetOwnerThenMode(fd_, owner, mode);
}

StageResult StagedName::Write(std::string_view data) {
  // fd_ becomes -1 before the call, which closes the descriptor on both outcomes; the destructor
  // would otherwise close it again.
  return WriteFlushClose(std::exchange(fd_, -1), data);
}

StageResult StagedName::RenameTo(const std::string& to) {
  if (renameat(at_, name_.c_str(), at_, to.c_str()) != 0) return StageFailure{"rename", errno};
  exists_ = false;
  return std::nullopt;
}

StageResult StagedName::FlushFolder() const {
  if (Retry([&] { return fsync(at_); }) != 0) return StageFailure{"fsync", errno};
  return std::nullopt;
}

}  // namespace tovrik::system

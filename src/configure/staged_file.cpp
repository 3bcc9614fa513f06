/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target.
 * Stage is called once per object and must succeed before Commit. Between them, fd_ and temp_
 * record what is left to clean up: each is set once its resource exists and reset when that is
 * closed or renamed, and the destructor releases the rest.
 */
#include "configure/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovrik::configure {

namespace {

// A name for the temporary file in the target's folder, hidden and marked as
// a template for mkostemp.
std::string TempTemplate(const std::string& target) {
  // "/etc/a.conf" gives "/etc/.a.conf.XXXXXX": rename cannot cross file systems, so the temporary
  // file stays in the target's folder.
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return "." + target + ".XXXXXX";
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
}

}  // namespace

mode_t CurrentUmask() {
  // The mask can only be read by setting it, so it is 0 for a moment; no other thread should
  // create files meanwhile.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

util::Status StagedFile::OpenFailure(std::string_view op, int errnum) const {
  return util::Error::Wrap(phrases_.open, util::Error::System(op, target_, errnum));
}

util::Status StagedFile::WriteFailure(std::string_view op, int errnum) const {
  return util::Error::Wrap(phrases_.write, util::Error::System(op, target_, errnum));
}

util::Status StagedFile::Stage(std::string_view data, mode_t newMode, bool keepMode) {
  struct stat old {};
  bool exists = false;
  if (stat(target_.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return OpenFailure("open", EISDIR);
    exists = true;
  } else if (errno != ENOENT) {
    return OpenFailure("open", errno);
  }

  std::string temp = TempTemplate(target_);
  fd_ = mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return OpenFailure("open", errno);
  temp_ = std::move(temp);

  // The owner first: changing it clears set-id bits that the mode may carry.
  if (exists) {
    struct stat now {};
    if (fstat(fd_, &now) != 0) return OpenFailure("stat", errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd_, old.st_uid, old.st_gid) != 0) {
      return OpenFailure("chown", errno);
    }
  }
  // 07777 keeps the permission, set-id and sticky bits and drops the file type. fchmod ignores the
  // umask, so newMode applies exactly as given.
  const mode_t mode = keepMode && exists ? (old.st_mode & 07777) : newMode;
  if (fchmod(fd_, mode) != 0) return OpenFailure("chmod", errno);

  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteFailure("write", errno);
    }
    // write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fsync(fd_) != 0) return WriteFailure("sync", errno);
  const int fd = fd_;
  // Reset before close, so that the destructor does not close the same number again, even when
  // close fails.
  fd_ = -1;
  if (close(fd) != 0) return WriteFailure("close", errno);
  return util::Status::Ok();
}

util::Status StagedFile::Commit() {
  if (rename(temp_.c_str(), target_.c_str()) != 0) return OpenFailure("rename", errno);
  temp_.clear();
  return util::Status::Ok();
}

}  // namespace tovrik::configure

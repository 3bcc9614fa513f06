#include "system/run_lock.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "system/retry.h"
#include "tklog/tklog.h"
#include "util/quote.h"

namespace tovrik::system {
namespace {

constexpr std::chrono::milliseconds kPoll{50};

bool Busy(int err) { return err == EWOULDBLOCK || err == EAGAIN || err == EACCES; }

// Waits for one attempt after another to take the lock; says once that it
// waits, and gives up at the deadline.
class Waiter {
 public:
  Waiter(std::string_view what, std::chrono::milliseconds wait)
      : what_(what), deadline_(std::chrono::steady_clock::now() + wait) {}

  util::Status Wait() {
    if (!said_) {
      tklog::Warn("waiting for another tovrik run to finish: {}", util::Printable(what_));
      said_ = true;
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
      return util::Error(
          fmt::format("another tovrik run is still writing {}", util::Printable(what_)));
    }
    std::this_thread::sleep_for(kPoll);
    return util::Ok();
  }

 private:
  std::string_view what_;
  std::chrono::steady_clock::time_point deadline_;
  bool said_ = false;
};

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    Release();
    at_ = other.at_;
    name_ = std::move(other.name_);
    fd_ = std::move(other.fd_);
    other.name_.clear();
  }
  return *this;
}

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  // Removed while still held: a run that opened it meanwhile finds that the
  // name no longer holds the file it locked, and opens it again.
  if (fd_.valid() && !name_.empty()) unlinkat(at_, name_.c_str(), 0);
  fd_ = Fd();
  name_.clear();
}

std::string RunLockName(std::string_view name) { return "." + std::string(name) + ".lock"; }

void RemoveStaleRunLock(int at, const std::string& name) {
  // Read only: flock needs no more, and a run that finds nothing to tidy
  // opens nothing for writing.
  const Fd fd(Retry(
      [&] { return openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != geteuid()) {
    return;
  }
  if (Retry([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) return;
  struct stat now {};
  if (fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino) {
    unlinkat(at, name.c_str(), 0);
  }
}

util::Result<RunLock> TakeRunLock(int at, const std::string& name, int writable,
                                  std::string_view what, std::chrono::milliseconds wait) {
  Waiter waiter(what, wait);
  bool removed = false;
  for (;;) {
    Fd fd(Retry([&] {
      return openat(at, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    }));
    if (!fd.valid()) {
      const int err = errno;
      if ((err == EACCES || err == EPERM || err == EROFS) && writable >= 0) {
        // No lock file can be made here: a write lock on the file itself.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        while (Retry([&] { return fcntl(writable, F_OFD_SETLK, &whole); }) != 0) {
          if (!Busy(errno)) return util::Error::System("lock", what, errno);
          if (util::Status st = waiter.Wait(); !st.ok()) return st.error();
        }
        return RunLock();  // the lock goes with writable
      }
      if (err == ELOOP && !removed) {  // a link planted at the name
        removed = unlinkat(at, name.c_str(), 0) == 0;
        if (removed) continue;
      }
      return util::Error::System("open", name, err);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return util::Error::System("open", name, errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
      // Not one this tool made: another user planted it.
      if (!removed && unlinkat(at, name.c_str(), 0) == 0) {
        removed = true;
        continue;
      }
      return util::Error(fmt::format("unsafe lock file {}: not a private file of the running user",
                                     util::Printable(name)));
    }
    while (Retry([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
      if (!Busy(errno)) return util::Error::System("flock", name, errno);
      if (util::Status s = waiter.Wait(); !s.ok()) return s.error();
    }
    struct stat now {};
    if (fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      continue;  // the run that held it removed it: this one is no lock
    }
    RunLock lock;
    lock.at_ = at;
    lock.name_ = name;
    lock.fd_ = std::move(fd);
    return lock;
  }
}

}  // namespace tovrik::system

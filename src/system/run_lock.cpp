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

// Why the open lock file of status st is not one the tool could have made,
// or empty.
std::string NotOurLockFile(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != geteuid()) {
    return fmt::format("owned by uid {}, not the running user", st.st_uid);
  }
  if (st.st_nlink != 1) return "it has more than one name";
  return {};
}

}  // namespace

util::Result<RunLock> RunLock::Take(int at, const std::string& name, const std::string& path,
                                    std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool told = false;
  for (;;) {
    Fd fd(Retry([&] {
      return openat(at, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    }));
    if (!fd.valid()) return util::Error::System("open", path, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return util::Error::System("open", path, errno);
    if (std::string why = NotOurLockFile(st); !why.empty()) {
      return util::Error(fmt::format("unsafe lock file {}: {}", util::Printable(path), why));
    }
    // Nobody else may open it, so nobody else may lock it.
    if ((st.st_mode & 07777) != 0600 && fchmod(fd.get(), 0600) != 0) {
      return util::Error::System("chmod", path, errno);
    }
    for (;;) {
      if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return util::Error::System("flock", path, errno);
      if (!told) {
        tklog::Warn("waiting for another tovrik run to finish: {}", util::Printable(path));
        told = true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return util::Error(fmt::format("another tovrik run still holds {} after waiting {:g} s",
                                       util::Printable(path),
                                       std::chrono::duration<double>(wait).count()));
      }
      std::this_thread::sleep_for(kPoll);
    }
    // The run that held it removed its name before letting go: lock the
    // file that has the name now.
    struct stat now {};
    if (fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino) {
      return RunLock(at, name, std::move(fd));
    }
  }
}

RunLock::~RunLock() {
  if (fd_.valid()) unlinkat(at_, name_.c_str(), 0);
}

}  // namespace tovrik::system

#include "system/empty_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "system/folder_trust.h"
#include "system/retry.h"

namespace tovrik::system {

using util::Error;
using util::Status;

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, CloseDir>;

// The status of name in the folder at (of at itself for an empty name),
// without following a link or setting off an automount.
int StatAt(int at, const char* name, struct statx* stx) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
  return statx(at, name, flags, STATX_TYPE | STATX_INO, stx);
}

// True for the root of a mount: on another file system than the tree being
// emptied, or a bind mount of that same one, which only the mount flag tells.
bool MountPoint(const struct statx& stx, dev_t treeDev) {
  if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != treeDev) return true;
  return (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

std::string JoinName(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

class Emptier {
 public:
  explicit Emptier(dev_t dev) : dev_(dev) {}

  // Removes what the folder open at fd holds, taking fd over; kept is set
  // when a mount point stays behind in it.
  Status Empty(Fd fd, const std::string& path, bool* kept) {
    Dir dir(fdopendir(fd.get()));
    if (!dir) return Error::System("open", path, errno);
    const int at = fd.release();
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return Error::System("readdir", path, errno);
        return util::Ok();
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (Status st = Remove(at, entry->d_name, JoinName(path, name), kept); !st.ok()) return st;
    }
  }

 private:
  // Removes the entry name of the folder at. An entry that is gone by the
  // time it is reached (another run removed it) needs nothing more.
  Status Remove(int at, const char* name, const std::string& path, bool* kept) {
    struct statx stx {};
    if (StatAt(at, name, &stx) != 0) {
      return errno == ENOENT ? util::Ok() : Error::System("stat", path, errno);
    }
    if (MountPoint(stx, dev_)) {
      *kept = true;
      return util::Ok();
    }
    int flags = 0;
    if (S_ISDIR(stx.stx_mode)) {
      Fd sub(
          Retry([&] { return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
      if (!sub.valid()) return errno == ENOENT ? util::Ok() : Error::System("open", path, errno);
      // What was opened decides: the name may have changed since it was seen.
      if (StatAt(sub.get(), "", &stx) != 0) return Error::System("stat", path, errno);
      if (MountPoint(stx, dev_)) {
        *kept = true;
        return util::Ok();
      }
      bool keptBelow = false;
      if (Status st = Empty(std::move(sub), path, &keptBelow); !st.ok()) return st;
      if (keptBelow) {
        *kept = true;
        return util::Ok();
      }
      flags = AT_REMOVEDIR;
    }
    if (unlinkat(at, name, flags) != 0 && errno != ENOENT) {
      return Error::System("unlinkat", path, errno);
    }
    return util::Ok();
  }

  dev_t dev_;
};

}  // namespace

Status EmptyFolder(int folder, const std::string& path) {
  // A descriptor of its own for the folder's listing, whose position the
  // caller's descriptor does not share.
  Fd own(Retry([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!own.valid()) return Error::System("open", path, errno);
  struct statx stx {};
  if (StatAt(own.get(), "", &stx) != 0) return Error::System("stat", path, errno);
  bool kept = false;
  return Emptier(makedev(stx.stx_dev_major, stx.stx_dev_minor)).Empty(std::move(own), path, &kept);
}

bool WithinFolder(int fd, int outer) {
  struct stat target {};
  struct stat here {};
  if (fstat(outer, &target) != 0 || fstat(fd, &here) != 0) return true;
  Fd up;
  for (;;) {
    if (here.st_dev == target.st_dev && here.st_ino == target.st_ino) return true;
    Fd parent(Retry([&] {
      return openat(up.valid() ? up.get() : fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    struct stat st {};
    if (!parent.valid() || fstat(parent.get(), &st) != 0) return true;
    if (st.st_dev == here.st_dev && st.st_ino == here.st_ino) return false;  // the root
    up = std::move(parent);
    here = st;
  }
}

bool IsRootFolder(int fd) {
  struct stat st {};
  struct stat root {};
  if (fstat(fd, &st) != 0 || stat("/", &root) != 0) return false;
  return st.st_dev == root.st_dev && st.st_ino == root.st_ino;
}

}  // namespace tovrik::system

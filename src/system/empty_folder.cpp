#include "system/empty_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "system/folder_trust.h"
#include "system/retry.h"
#include "util/paths.h"
#include "util/quote.h"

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

// At most this many folders are open at once: the deepest on the way down.
// A folder above them is opened again from the one below it by ".." when the
// walk comes back up, and checked to be the folder it left.
constexpr std::size_t kMaxOpen = 32;

// Empties a tree without recursion: one small record per level (the folder's
// inode), open folders only for the deepest levels, and paths made only for
// messages, so that memory does not grow with the length of the names.
class Emptier {
 public:
  Emptier(dev_t dev, const std::string& top) : dev_(dev), top_(top) {}

  // Removes what the folder open at fd (of inode ino) holds.
  Status Run(Fd fd, ino_t ino) {
    if (Status st = Open(std::move(fd), {}); !st.ok()) return st;
    levels_.push_back({ino});
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(frames_.back().dir.get());
      if (entry == nullptr) {
        if (errno != 0) return Fail("readdir", {});
        if (levels_.size() == 1) return util::Ok();
        if (Status st = Up(); !st.ok()) return st;
        continue;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (Status st = Remove(entry->d_name); !st.ok()) return st;
    }
  }

 private:
  struct Level {
    ino_t ino;
    bool kept = false;  // a mount point stays in it, so it stays too
  };
  struct Frame {
    Dir dir;
    std::string child;  // the entry being emptied below, while there is one
  };

  int Here() const { return dirfd(frames_.back().dir.get()); }

  // "op F: reason" for the failure in errno of op on the entry name of the
  // current folder; errno is read before the path is looked up.
  Error Fail(std::string_view op, std::string_view name) const {
    const int err = errno;
    return Error::System(op, PathOf(name), err);
  }

  // Lists the folder open at fd, which is name in the current folder.
  Status Open(Fd fd, std::string_view name) {
    Dir dir(fdopendir(fd.get()));
    if (!dir) return Fail("open", name);
    fd.release();
    frames_.push_back({std::move(dir), {}});
    return util::Ok();
  }

  // Removes the entry name of the current folder; a folder is entered, and
  // removed once the walk comes back up from it. An entry that is gone by
  // the time it is reached (another run removed it) needs nothing more.
  Status Remove(const char* name) {
    const int at = Here();
    struct statx stx {};
    if (StatAt(at, name, &stx) != 0) {
      return errno == ENOENT ? util::Ok() : Fail("stat", name);
    }
    if (MountPoint(stx, dev_) || (S_ISDIR(stx.stx_mode) && kept_.contains(stx.stx_ino))) {
      levels_.back().kept = true;
      return util::Ok();
    }
    if (!S_ISDIR(stx.stx_mode)) {
      if (unlinkat(at, name, 0) != 0 && errno != ENOENT) {
        return Fail("unlinkat", name);
      }
      return util::Ok();
    }
    Fd sub(
        Retry([&] { return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!sub.valid()) return errno == ENOENT ? util::Ok() : Fail("open", name);
    // What was opened decides: the name may have changed since it was seen.
    if (StatAt(sub.get(), "", &stx) != 0) return Fail("stat", name);
    if (MountPoint(stx, dev_)) {
      levels_.back().kept = true;
      return util::Ok();
    }
    frames_.back().child = name;
    if (frames_.size() == kMaxOpen) frames_.pop_front();
    if (Status st = Open(std::move(sub), name); !st.ok()) return st;
    levels_.push_back({stx.stx_ino});
    return util::Ok();
  }

  // Leaves the current folder, now empty but for what stays, for the one
  // above it, and removes it unless something stays in it.
  Status Up() {
    const Level done = levels_.back();
    levels_.pop_back();
    if (frames_.size() > 1) {
      frames_.pop_back();
      Frame& parent = frames_.back();
      if (done.kept) {
        levels_.back().kept = true;
      } else if (unlinkat(Here(), parent.child.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return Fail("unlinkat", parent.child);
      }
      parent.child.clear();
      return util::Ok();
    }
    Fd up(Retry([&] { return openat(Here(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    struct statx stx {};
    if (!up.valid() || StatAt(up.get(), "", &stx) != 0) {
      return Fail("open", "..");
    }
    if (makedev(stx.stx_dev_major, stx.stx_dev_minor) != dev_ ||
        stx.stx_ino != levels_.back().ino) {
      return Error(fmt::format("{}: a folder in it was moved elsewhere while it was emptied",
                               util::Printable(top_)));
    }
    frames_.pop_back();
    if (Status st = Open(std::move(up), {}); !st.ok()) return st;
    // The folder is read again from its start: the emptied one is met again
    // and removed then, one where something stays is passed over.
    if (done.kept) kept_.insert(done.ino);
    return util::Ok();
  }

  // The path of the entry name of the current folder (of the folder itself
  // for an empty name), for messages: the names of the folders on the way
  // are looked up by going up from it.
  std::string PathOf(std::string_view name) const {
    std::vector<std::string> names;
    Fd at(frames_.empty() ? -1 : fcntl(Here(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t level = levels_.size(); level-- > 1 && at.valid();) {
      Fd up(openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      names.push_back(up.valid() ? NameOf(up.get(), levels_[level].ino) : "?");
      at = std::move(up);
    }
    std::string path = top_;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path = util::ChildPath(path, *it);
    return name.empty() ? path : util::ChildPath(path, name);
  }

  // The name of the folder of inode ino in the folder open at fd, or "?".
  static std::string NameOf(int fd, ino_t ino) {
    Dir dir(fdopendir(fcntl(fd, F_DUPFD_CLOEXEC, 0)));
    if (!dir) return "?";
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (entry->d_ino == ino && name != "." && name != "..") return std::string(name);
    }
    return "?";
  }

  dev_t dev_;
  const std::string& top_;
  std::vector<Level> levels_;       // from the folder being emptied down to the current one
  std::deque<Frame> frames_;        // the deepest levels, open; back() is the current folder
  std::unordered_set<ino_t> kept_;  // folders passed over, met again in a new listing
};

}  // namespace

Status EmptyFolder(int folder, const std::string& path) {
  // A descriptor of its own for the folder's listing, whose position the
  // caller's descriptor does not share.
  Fd own(Retry([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!own.valid()) return Error::System("open", path, errno);
  struct statx stx {};
  if (StatAt(own.get(), "", &stx) != 0) return Error::System("stat", path, errno);
  return Emptier(makedev(stx.stx_dev_major, stx.stx_dev_minor), path)
      .Run(std::move(own), stx.stx_ino);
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

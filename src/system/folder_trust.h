#pragma once

// Reaching files through folders that other users cannot steer. A path is
// walked from the root folder one name at a time with openat, each folder
// opened without following a link, so the kernel, not a path string, decides
// what is reached. A folder is trusted when it belongs to root or to the user
// running the tool and neither its group nor others may write it, unless its
// sticky bit keeps them from renaming or removing what they do not own. A
// symbolic link on the way is followed only when root or the running user
// owns it; the folders it leads to are checked in turn.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace tovrik::system {

/// An open file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives up the descriptor without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

/// Why a folder of status st may be steered by a user other than root and
/// the running one ("owned by uid 1000, ..."), or empty when it may not.
std::string Distrust(const struct stat& st);

/// Why a file of status st may have been written by a user other than root
/// and the running one ("owned by uid 1000, ...", "writable by others"), or
/// empty when it may not. Unlike a folder's, a file's sticky bit shields
/// nothing.
std::string DistrustFile(const struct stat& st);

/// Why a folder of status st that holds files no other user may replace or
/// add to (held names them: "the key") may be written by a user other than
/// root and the running one, or empty. Unlike a folder on the way, it gets
/// no exception for its sticky bit: others could still put files of their
/// own in it.
std::string DistrustHolder(const struct stat& st, std::string_view held);

/// Why a symbolic link of status st may not be followed, or empty.
std::string DistrustLink(const struct stat& st);

struct WalkOptions {
  /// Make missing folders with this mode (less the file creation mask), each
  /// flushed to disk in its parent.
  bool create = false;
  mode_t mode = 0755;
  /// When set, a folder or link that others could steer is no failure: the
  /// first such finding is stored here ("unsafe folder /x: ...") and the walk
  /// goes on.
  std::string* distrust = nullptr;
};

/// A folder reached by a walk, with the path it was reached by.
struct OpenFolder {
  Fd fd;
  std::string path;  // the folder as named on the way (for messages)
};

/// Opens the folder at path by a trusted walk. A relative path starts at the
/// working folder, whose own path is walked too. Failures: "open F: reason"
/// for a missing or unreadable folder ("mkdir" and "fsync" when making one),
/// and "unsafe folder F: why" or "unsafe link L: why" for one that others
/// could steer.
util::Result<OpenFolder> OpenTrustedFolder(const std::string& path, const WalkOptions& opts = {});

/// The folder that holds the last name of path, reached by a trusted walk,
/// and that name. With followLast, a symbolic link at the last name is
/// followed under the same rules, and the result names the file it leads to.
struct FolderAndName {
  OpenFolder folder;
  std::string name;
};
util::Result<FolderAndName> OpenParentTrusted(const std::string& path, bool followLast,
                                              const WalkOptions& opts = {});

}  // namespace tovrik::system

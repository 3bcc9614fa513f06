/*
 * Turns a path into an open folder descriptor, judging the folders and links passed on the way.
 * Walk takes names from a queue and keeps the entered folders on a stack; a link's target is split
 * and put at the front of the queue. The two Open functions each run one Walk on a new Walker and,
 * once it succeeds, take the top of the stack. The Distrust functions give a reason or an empty
 * string, and Judge makes a reason a failure or notes it for the caller.
 */
#include "system/folder_trust.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <vector>

#include "system/link_limit.h"
#include "system/retry.h"
#include "util/paths.h"
#include "util/quote.h"

namespace tovrik::system {

using util::Error;
using util::Status;

namespace {

// Repeated and trailing slashes give no empty names: "/a//b/" yields "a" and "b".
std::deque<std::string> Split(std::string_view path) {
  std::deque<std::string> names;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    if (end > pos) names.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

std::string NotTrustedOwner(uid_t uid) {
  return fmt::format("owned by uid {}, neither root nor the running user", uid);
}

std::string WritableByOthers(const struct stat& st) {
  const bool group = (st.st_mode & S_IWGRP) != 0;
  const bool others = (st.st_mode & S_IWOTH) != 0;
  if (group && others) return "writable by its group and others";
  if (group) return "writable by its group";
  if (others) return "writable by others";
  return {};
}

// Walks a path one name at a time from the root folder, keeping every
// folder on the way open so that ".." goes back to the folder it came from.
class Walker {
 public:
  explicit Walker(const WalkOptions& opts) : opts_(opts) {}

  // wantName: stop at the last name and give it (it need not exist); with
  // followLast a symbolic link there is followed first.
  Status Walk(const std::string& path, bool wantName, bool followLast, std::string* lastName) {
    std::string abs = path;
    if (!path.starts_with('/')) {
      std::string cwd(PATH_MAX, '\0');
      if (getcwd(cwd.data(), cwd.size()) == nullptr) return Error::System("getcwd", path, errno);
      cwd.resize(std::char_traits<char>::length(cwd.c_str()));
      abs = cwd + "/" + path;
    }
    const int root = Retry([] { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (root < 0) return Error::System("open", "/", errno);
    stack_.push_back({Fd(root), "/"});
    if (Status st = CheckFolder(stack_.back()); !st.ok()) return st;

    std::deque<std::string> todo = Split(abs);
    while (!todo.empty()) {
      std::string name = std::move(todo.front());
      todo.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        // The root stays on the stack, so ".." there leads nowhere. After a link /a/l to "b/c",
        // ".." gives /a/b, not /a, as the kernel would.
        if (stack_.size() > 1) stack_.pop_back();
        continue;
      }
      const bool last = wantName && todo.empty();
      const int at = stack_.back().fd.get();
      const std::string here = util::ChildPath(stack_.back().path, name);
      // The last name is handed back without a look at it, so it may be missing or a link; the top
      // of the stack is its parent.
      if (last && !followLast) {
        *lastName = std::move(name);
        return util::Ok();
      }
      struct stat st {};
      if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        if (err == ENOENT && last) {
          *lastName = std::move(name);
          return util::Ok();
        }
        if (err != ENOENT || !opts_.create) return Error::System("open", here, err);
        // EEXIST means another process made the entry first; it gets the same checks below as one
        // that was already there.
        if (mkdirat(at, name.c_str(), opts_.mode) != 0 && errno != EEXIST) {
          return Error::System("mkdir", here, errno);
        }
        // The new folder's name is durable only once its parent is flushed.
        if (Retry([&] { return fsync(at); }) != 0) {
          return Error::System("fsync", stack_.back().path, errno);
        }
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return Error::System("open", here, errno);
        }
      }
      if (S_ISLNK(st.st_mode)) {
        if (Status s = Judge(DistrustLink(st), "unsafe link ", here); !s.ok()) return s;
        // Counted over the whole walk: the 40th link passes, the 41st fails, which also ends a
        // link that leads to itself.
        if (++hops_ > kMaxLinks) return Error::System("open", here, ELOOP);
        std::string target(PATH_MAX, '\0');
        // readlinkat writes no terminating null; only its count tells where the target ends.
        const ssize_t n = readlinkat(at, name.c_str(), target.data(), target.size());
        if (n < 0) return Error::System("open", here, errno);
        target.resize(static_cast<std::size_t>(n));
        if (target.empty()) return Error::System("open", here, ENOENT);
        // An absolute target starts again from the root, already judged; a relative one goes on
        // from the folder holding the link.
        if (target.starts_with('/')) stack_.resize(1);
        std::deque<std::string> more = Split(target);
        // With l leading to "b/c", the rest of "/a/l/x" becomes b, c, x.
        todo.insert(todo.begin(), more.begin(), more.end());
        continue;
      }
      // An existing last name may be of any type but a link; its owner and mode are not judged
      // here.
      if (last) {
        *lastName = std::move(name);
        return util::Ok();
      }
      if (!S_ISDIR(st.st_mode))
        return Error::System(opts_.create ? "mkdir" : "open", here, ENOTDIR);
      // The name may have become a link since fstatat; O_NOFOLLOW refuses it, and CheckFolder then
      // judges the opened folder itself.
      const int fd = Retry([&] {
        return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
      if (fd < 0) return Error::System("open", here, errno);
      stack_.push_back({Fd(fd), here});
      if (Status s = CheckFolder(stack_.back()); !s.ok()) return s;
    }
    // No last name was left to give, as for "/" or a path ending in "." or "..".
    if (wantName) return Error::System("open", path, EISDIR);
    return util::Ok();
  }

  // Moves the folder out, so it is for one call after a successful Walk.
  OpenFolder TakeTop() { return std::move(stack_.back()); }

 private:
  Status CheckFolder(const OpenFolder& folder) {
    struct stat st {};
    if (fstat(folder.fd.get(), &st) != 0) return Error::System("open", folder.path, errno);
    return Judge(Distrust(st), "unsafe folder ", folder.path);
  }

  // With distrust set, later findings are dropped and the walk continues; otherwise EPERM marks
  // the refusal.
  Status Judge(const std::string& why, std::string_view what, const std::string& path) {
    if (why.empty()) return util::Ok();
    std::string finding = fmt::format("{}{}: {}", what, util::Printable(path), why);
    if (opts_.distrust != nullptr) {
      if (opts_.distrust->empty()) *opts_.distrust = std::move(finding);
      return util::Ok();
    }
    return Error(std::move(finding)).WithCode(EPERM);
  }

  // Held by reference: the options must outlive the walker.
  const WalkOptions& opts_;
  std::vector<OpenFolder> stack_;
  int hops_ = 0;
};

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// A root-owned folder of mode 1777 passes; with 0777 it does not. The owner is judged first, since
// the sticky bit does not restrain him.
std::string Distrust(const struct stat& st) {
  if (!TrustedOwner(st.st_uid)) return NotTrustedOwner(st.st_uid);
  if ((st.st_mode & S_ISVTX) != 0) return {};
  std::string why = WritableByOthers(st);
  if (!why.empty()) why += ", without the sticky bit";
  return why;
}

std::string DistrustFile(const struct stat& st) {
  if (!TrustedOwner(st.st_uid)) return NotTrustedOwner(st.st_uid);
  return WritableByOthers(st);
}

// Once Distrust has passed, only a sticky folder can still be writable by others here.
std::string DistrustHolder(const struct stat& st, std::string_view held) {
  if (std::string why = Distrust(st); !why.empty()) return why;
  const std::string why = WritableByOthers(st);
  if (why.empty()) return {};
  return fmt::format(
      "{}; the folder that holds {} may be written by its owner alone, sticky bit or not", why,
      held);
}

std::string DistrustLink(const struct stat& st) {
  return TrustedOwner(st.st_uid) ? std::string() : NotTrustedOwner(st.st_uid);
}

util::Result<OpenFolder> OpenTrustedFolder(const std::string& path, const WalkOptions& opts) {
  Walker walker(opts);
  if (Status st = walker.Walk(path, false, false, nullptr); !st.ok()) return st.error();
  return walker.TakeTop();
}

// With create set, missing parents are made, but never the last name itself.
util::Result<FolderAndName> OpenParentTrusted(const std::string& path, bool followLast,
                                              const WalkOptions& opts) {
  Walker walker(opts);
  std::string name;
  if (Status st = walker.Walk(path, true, followLast, &name); !st.ok()) return st.error();
  return FolderAndName{walker.TakeTop(), std::move(name)};
}

}  // namespace tovrik::system

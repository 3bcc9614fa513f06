// PersistToFile: the text of Dump replaces the file's content. The new text
// goes to a temporary file in the same folder, which is synced and renamed
// over the file, so that a failure at any step leaves the old file whole.
// Where no rename can be done but the file itself is writable, the file is
// rewritten in place.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "config/root.h"
#include "tklog/tklog.h"

namespace tovrik::config {
namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now; the result of close(2).
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

int Retry(auto call) {
  int rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Writes all of text; the errno of the failing write, or 0.
int WriteFully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string_view DirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that path names once every symbolic link on its last component
// has been followed; the file need not exist. On failure the errno.
util::Result<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return util::Error("").WithCode(errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return util::Error("").WithCode(errno);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target[0] != '/') {
      const std::string_view dir = DirName(current);
      target = std::string(dir) + (dir.ends_with('/') ? "" : "/") + target;
    }
    current = std::move(target);
  }
  return util::Error("").WithCode(ELOOP);
}

// Creates a file of a random name in dir, only if no such file exists, with
// the mode 0644 less the file-creation mask. Sets path; -1 and errno on failure.
int CreateTemporary(std::string_view dir, std::string& path) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != sizeof random) return -1;
    path.assign(dir);
    if (!path.ends_with('/')) path += '/';
    path += ".tovrik.conf.";
    for (unsigned char r : random) path += kChars[r % (sizeof kChars - 1)];
    const int fd =
        Retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); });
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

util::Error OpenFailed(const std::string& configFile, int errnum) {
  util::Error err = util::Error::System("open", configFile, errnum);
  tklog::Error("{}", err.message());
  return err;
}

// The specified way: truncate the file and write the text into it.
util::Status WriteInPlace(const std::string& configFile, std::string_view text) {
  Fd fd(Retry(
      [&] { return ::open(configFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }));
  if (fd.get() < 0) return OpenFailed(configFile, errno);
  if (const int err = WriteFully(fd.get(), text); err != 0) {
    return util::Error::System("write", configFile, err);
  }
  tklog::Debug("persisted: {}", configFile);
  if (fd.Close() != 0) return util::Error::System("close", configFile, errno);
  return {};
}

// What the outcome of replacing the file through a temporary one is.
struct Replaced {
  bool fallBack = false;  // no rename can be done here: write in place instead
  util::Status status;
};

// Writes text to a temporary file beside target and renames it over target.
// old describes the file being replaced, if there is one.
Replaced Replace(const std::string& configFile, const std::string& target, std::string_view text,
                 const std::optional<struct stat>& old) {
  const std::string_view dir = DirName(target);
  std::string tmpPath;
  Fd fd(CreateTemporary(dir, tmpPath));
  if (fd.get() < 0) {
    const int err = errno;
    if (old && (err == EACCES || err == EPERM || err == EROFS)) return {true, {}};
    return {false, OpenFailed(configFile, err)};
  }
  struct Cleanup {
    const std::string* path;
    ~Cleanup() {
      if (path) ::unlink(path->c_str());
    }
  } cleanup{&tmpPath};
  auto fail = [&](std::string_view op, int err) {
    return Replaced{false, util::Error::System(op, configFile, err)};
  };

  if (old) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail("stat", errno);
    // The new file keeps the old one's owner; where this process may not
    // give it that owner, writing in place keeps it instead.
    if ((st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
        ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      if (errno == EPERM) return {true, {}};
      return fail("chown", errno);
    }
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) return fail("chmod", errno);
  }
  if (const int err = WriteFully(fd.get(), text); err != 0) return fail("write", err);
  if (Retry([&] { return ::fsync(fd.get()); }) != 0) return fail("fsync", errno);
  if (fd.Close() != 0) return fail("close", errno);
  if (::rename(tmpPath.c_str(), target.c_str()) != 0) {
    const int err = errno;
    // A file mounted on its own, or one in a folder that keeps others from
    // removing it, cannot be renamed over but can still be written.
    if (old && (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES || err == EROFS)) {
      return {true, {}};
    }
    return fail("rename", err);
  }
  cleanup.path = nullptr;
  // Make the rename itself durable; a folder that cannot be synced is no failure.
  const std::string dirPath(dir);
  if (Fd d(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d.get() >= 0) {
    ::fsync(d.get());
  }
  tklog::Debug("persisted: {}", configFile);
  return {};
}

}  // namespace

util::Status TovrikYaml::PersistToFile(const std::string& configFile) const {
  auto text = Dump();
  if (!text) {
    tklog::Error("{}", text.error().message());
    return text.error();
  }

  if (configFile.empty()) return WriteInPlace(configFile, *text);
  auto target = FollowLinks(configFile);
  if (!target) return OpenFailed(configFile, target.error().code());

  // Open the file as writing in place would, before anything is written, so
  // that a file this process may not write is refused the same way.
  std::optional<struct stat> old;
  {
    Fd probe(Retry([&] { return ::open(target->c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }));
    if (probe.get() < 0) {
      if (errno != ENOENT) return OpenFailed(configFile, errno);
    } else {
      struct stat st;
      if (::fstat(probe.get(), &st) != 0) return OpenFailed(configFile, errno);
      // Anything but a plain file of one name is written in place: a rename
      // would turn a device into a file or split a hard link.
      if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return WriteInPlace(configFile, *text);
      old = st;
    }
  }

  Replaced r = Replace(configFile, *target, *text, old);
  if (r.fallBack) return WriteInPlace(configFile, *text);
  return r.status;
}

}  // namespace tovrik::config

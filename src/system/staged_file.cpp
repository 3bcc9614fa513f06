#include "system/staged_file.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "system/link_limit.h"
#include "system/retry.h"
#include "system/run_lock.h"
#include "system/staging.h"
#include "tklog/tklog.h"
#include "util/paths.h"
#include "util/quote.h"
#include "util/write_all.h"

namespace tovrik::system {

using util::BaseName;
using util::ChildPath;
using util::DirName;
using util::Error;
using util::Status;
using util::WriteAll;

namespace {

// The file that path names once every symbolic link on its last component
// has been followed; the file need not exist. The errno on failure.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<std::size_t>(n));
    target = !link.empty() && link[0] == '/' ? link : ChildPath(DirName(target), link);
  }
  return ELOOP;
}

// Creates a file of a new hidden name beginning with prefix (relative to the
// folder at, when not absolute), never through a link, with mode less the
// file creation mask. Sets temp; -1 and errno on failure.
int CreateTemporary(int at, const std::string& prefix, mode_t mode, std::string& temp) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    temp = prefix;
    for (const unsigned char r : random) temp += kChars[r % (sizeof kChars - 1)];
    const int fd = CreateExclusive(at, temp, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int CreateTemporary(const std::string& target, mode_t mode, std::string& temp) {
  return CreateTemporary(AT_FDCWD, ChildPath(DirName(target), "." + BaseName(target) + "."), mode,
                         temp);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Errors a rename gives where the file itself may still be written: a file
// mounted on its own, one in a folder that keeps others from removing it.
bool RenameRefusedHere(int err) {
  return err == EBUSY || err == EXDEV || err == EPERM || err == EACCES || err == EROFS;
}

// Copies every extended attribute (POSIX ACLs, security labels, user
// attributes) of the file name in the folder at, which must still be the
// file expected, to the open file to. False when one cannot be read or set.
bool CopyAttributes(int at, const std::string& name, const struct stat& expected, int to) {
  const int from = Retry(
      [&] { return openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (from < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{from};
  struct stat st {};
  if (fstat(from, &st) != 0 || !SameFile(st, expected)) return false;
  std::string names;
  for (;;) {
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a file system without them
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // the list grew: ask again
  }
  std::string value;
  for (std::size_t pos = 0; pos < names.size();) {
    const std::string key = names.c_str() + pos;
    pos += key.size() + 1;
    ssize_t size = 0;
    for (;;) {
      size = fgetxattr(from, key.c_str(), nullptr, 0);
      if (size < 0) return false;
      value.resize(static_cast<std::size_t>(size));
      size = fgetxattr(from, key.c_str(), value.data(), value.size());
      if (size >= 0) break;
      if (errno != ERANGE) return false;
    }
    if (fsetxattr(to, key.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Writes data over the content of the open file fd, flushes it and closes
// it. path is for messages.
Replaced WriteOver(int fd, const std::string& path, std::string_view data) {
  const auto fail = [&](std::string_view op) {
    const int err = errno;
    close(fd);
    return Replaced{Error::System(op, path, err)};
  };
  if (Retry([&] { return ftruncate(fd, 0); }) != 0) return fail("write");
  if (!WriteAll(fd, data)) return fail("write");
  if (Retry([&] { return fsync(fd); }) != 0) return fail("fsync");
  if (close(fd) != 0) return {Error::System("close", path, errno), true};
  return {util::Ok(), true};
}

// Truncates the file at path and writes data into it, as the file's own
// writer would; creates it with mode 0644 less the mask when missing.
Replaced WriteInPlace(const std::string& path, std::string_view data) {
  const int fd = Retry([&] { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); });
  if (fd < 0) return {Error::System("open", path, errno), false, true};
  return WriteOver(fd, path, data);
}

// The name of a file beside the file at path, for messages.
std::string Sibling(const std::string& path, std::string_view name) {
  return ChildPath(DirName(path), name);
}

// Reads the whole content of the open file fd from its start.
bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = Retry([&] { return pread(fd, buf, sizeof buf, offset); });
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// Truncates the open file fd, writes data into it from its start and
// flushes it. False with errno on failure, op naming the step.
bool Overwrite(int fd, std::string_view data, std::string_view& op) {
  op = "write";
  if (Retry([&] { return ftruncate(fd, 0); }) != 0) return false;
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  if (!WriteAll(fd, data)) return false;
  op = "fsync";
  return Retry([&] { return fsync(fd); }) == 0;
}

// Writes data to a fresh file under the name part in the folder at, gives
// it the owner (as far as this process may) and mode of like, flushes it,
// renames it to name and flushes the folder: name then holds all of data,
// or what it held before. A leftover under part, or a name another user
// planted there, goes first.
StageResult StageAt(int at, const std::string& part, const std::string& name,
                    const struct stat& like, std::string_view data) {
  StagedName staged(at, part);
  StageResult failed =
      staged.Create(0600, FileOwner{like.st_uid, like.st_gid, true}, like.st_mode & 07777);
  if (!failed) failed = staged.Write(data);
  if (!failed) failed = staged.RenameTo(name);
  if (!failed) failed = staged.FlushFolder();
  return failed;
}

// A status for a file of the running user's own, private.
struct stat Private() {
  struct stat st {};
  st.st_uid = geteuid();
  st.st_gid = getegid();
  st.st_mode = S_IFREG | 0600;
  return st;
}

// Why the name of status st, found beside the file, is not one this tool
// left there (regular, one link, owned by the running user or, with
// rootToo, by root; with mode0600, mode 0600), or empty when it may be.
std::string NotLeftByTool(const struct stat& st, bool rootToo, bool mode0600) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_nlink != 1) return fmt::format("{} links", st.st_nlink);
  if (st.st_uid != geteuid() && !(rootToo && st.st_uid == 0)) {
    return fmt::format("owned by uid {}", st.st_uid);
  }
  if (mode0600 && (st.st_mode & 07777) != 0600) {
    return fmt::format("mode {:04o}, not 0600", st.st_mode & 07777);
  }
  return {};
}

// Opens name in the folder at for reading, never through a link, and reads
// it whole while it is the file of status expected. False otherwise.
bool ReadNamed(int at, const std::string& name, const struct stat& expected, std::string& text) {
  const int fd = Retry(
      [&] { return openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && SameFile(st, expected) && ReadAll(fd, text);
  close(fd);
  return ok;
}

// The same for the file name in the folder at, which must still be the file
// expected; a link there is not followed. The new text first goes beside
// the file under RewriteName(name), complete and on disk, so that a run
// after a crash finishes the rewrite from there; a failed write puts the old
// text back at once.
Replaced WriteInPlaceAt(int at, const std::string& name, const std::string& path,
                        const struct stat& expected, std::string_view data) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  bool readable = true;
  int fd = Retry([&] { return openat(at, name.c_str(), O_RDWR | kFlags); });
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = Retry([&] { return openat(at, name.c_str(), O_WRONLY | kFlags); });
  }
  if (fd < 0) return {Error::System("open", path, errno), false, true};
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } file{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, expected)) {
    return {NotTheFileRead(path)};
  }
  // The old text, to put back after a failed write; without it, no truncating.
  std::string old;
  if (readable && !ReadAll(fd, old)) return {Error::System("read", path, errno)};
  const bool kept = readable;

  const std::string staged = RewriteName(name);
  const StageResult failed = StageAt(at, staged + ".part", staged, Private(), data);
  // A folder that takes no new name leaves only the write as it stands.
  const bool noName = failed && failed->op == "open" &&
                      (failed->err == EACCES || failed->err == EPERM || failed->err == EROFS);
  if (failed && !noName) return {Error::System(failed->op, Sibling(path, staged), failed->err)};
  const bool isStaged = !failed;
  const auto unstage = [&] {
    // Left behind, the staged text is the file's own: the next run's redo
    // changes nothing.
    if (isStaged && unlinkat(at, staged.c_str(), 0) == 0) (void)Retry([&] { return fsync(at); });
  };
  std::string_view op;
  if (!Overwrite(fd, data, op)) {
    const int writeErr = errno;
    std::string_view restoreOp;
    if (kept && Overwrite(fd, old, restoreOp)) unstage();
    return {Error::System(op, path, writeErr)};
  }
  file.fd = -1;
  const int closed = close(fd);
  const int closeErr = errno;
  unstage();
  if (closed != 0) return {Error::System("close", path, closeErr), true};
  return {util::Ok(), true};
}

}  // namespace

StagedFile::~StagedFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

Status StagedFile::Fail(std::string_view op, int errnum) {
  failedOp_ = op;
  return Error::System(op, path_, errnum);
}

Status StagedFile::Probe(bool alsoRead) {
  existing_.reset();
  if (path_.empty()) return Fail("open", ENOENT);
  if (const int err = FollowLinks(path_, target_); err != 0) return Fail("open", err);
  const int flags = (alsoRead ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = Retry([&] { return open(target_.c_str(), flags); });
  if (fd < 0) return errno == ENOENT ? util::Ok() : Fail("open", errno);
  struct stat st {};
  const int rc = fstat(fd, &st);
  const int err = errno;
  close(fd);
  if (rc != 0) return Fail("open", err);
  existing_ = st;
  return util::Ok();
}

Status StagedFile::Create() {
  // A replacement starts private and gets its final mode once it has its owner.
  const mode_t createMode = existing_ || mode_.force ? 0600 : mode_.mode;
  fd_ = CreateTemporary(target_, createMode, temp_);
  if (fd_ < 0) {
    temp_.clear();
    return Fail("open", errno);
  }
  std::optional<FileOwner> owner;
  if (existing_) owner = FileOwner{existing_->st_uid, existing_->st_gid};
  std::optional<mode_t> mode;
  if (existing_ || mode_.force) mode = mode_.force ? mode_.mode : existing_->st_mode & 07777;
  if (const StageResult failed = SetOwnerThenMode(fd_, owner, mode)) {
    return Fail(failed->op, failed->err);
  }
  return util::Ok();
}

Status StagedFile::Write(std::string_view data) {
  const int fd = std::exchange(fd_, -1);
  if (const StageResult failed = WriteFlushClose(fd, data)) return Fail(failed->op, failed->err);
  return util::Ok();
}

Status StagedFile::Commit() {
  if (rename(temp_.c_str(), target_.c_str()) != 0) return Fail("rename", errno);
  temp_.clear();
  // Make the rename itself durable; a folder that cannot be flushed is no
  // failure, the file has been replaced.
  const std::string dir = DirName(target_);
  if (const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    (void)Retry([&] { return fsync(fd); });
    close(fd);
  }
  return util::Ok();
}

Replaced ReplaceFile(const std::string& path, std::string_view data) {
  StagedFile file(path, StagedMode{0644, false});
  // Opened for reading and writing, as the in-place write opens it.
  if (Status st = file.Probe(true); !st.ok()) return {st, false, true};
  const std::optional<struct stat>& old = file.existing();
  // Nothing but a regular file holds a configuration: a device or a pipe is
  // never written to. A rename would split a hard link.
  if (old && !S_ISREG(old->st_mode)) return {NotARegularFile(path)};
  if (old && old->st_nlink > 1) return WriteInPlace(path, data);

  if (Status st = file.Create(); !st.ok()) {
    const int err = st.error().code();
    const bool opening = file.failedOp() == "open";
    // No temporary file may be made beside the file, or it may not be given
    // the file's owner: the file itself can still be written.
    if (old && ((opening && (err == EACCES || err == EPERM || err == EROFS)) ||
                (file.failedOp() == "chown" && err == EPERM))) {
      return WriteInPlace(path, data);
    }
    return {st, false, opening};
  }
  if (Status st = file.Write(data); !st.ok()) return {st};
  if (Status st = file.Commit(); !st.ok()) {
    if (old && RenameRefusedHere(st.error().code())) return WriteInPlace(path, data);
    return {st};
  }
  return {util::Ok(), true};
}

std::string BackupName(std::string_view name) { return "." + std::string(name) + ".orig"; }

std::string RewriteName(std::string_view name) { return "." + std::string(name) + ".rewrite"; }

util::Error NotARegularFile(std::string_view path) {
  return Error(fmt::format("not writing {}: not a regular file", util::Printable(path)));
}

util::Error NotTheFileRead(std::string_view path) {
  return Error(
      fmt::format("not writing {}: it is no longer the file that was read", util::Printable(path)));
}

Replaced ReplaceFileAt(int at, const std::string& name, const std::string& path,
                       const struct stat& expected, std::string_view data) {
  struct stat old {};
  if (fstatat(at, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return {NotTheFileRead(path)};
  if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return {NotARegularFile(path)};
  if (!SameFile(old, expected)) return {NotTheFileRead(path)};
  if (old.st_nlink > 1) return WriteInPlaceAt(at, name, path, expected, data);

  // One name for the new content, so that whatever a run that ended early
  // left there is removed by the next; the caller keeps other runs out.
  StagedName staged(at, "." + name + ".new");
  if (const StageResult failed =
          staged.Create(0600, FileOwner{old.st_uid, old.st_gid}, old.st_mode & 07777)) {
    const int err = failed->err;
    // No new name may be made in the folder, or it may not be given the
    // file's owner: the file itself can still be written.
    if ((failed->op == "open" && (err == EACCES || err == EPERM || err == EROFS)) ||
        (failed->op == "chown" && err == EPERM)) {
      return WriteInPlaceAt(at, name, path, expected, data);
    }
    // A leftover that cannot be removed keeps the file from being opened.
    if (failed->op == "remove" || failed->op == "open") {
      return {Error::System("open", path, err), false, true};
    }
    return {Error::System(failed->op, path, err)};
  }
  // Where the extended attributes cannot go over, the file keeps them by
  // being written in place.
  if (!CopyAttributes(at, name, expected, staged.fd())) {
    return WriteInPlaceAt(at, name, path, expected, data);
  }
  if (const StageResult failed = staged.Write(data)) {
    return {Error::System(failed->op, path, failed->err)};
  }
  if (const StageResult failed = staged.RenameTo(name)) {
    if (RenameRefusedHere(failed->err)) return WriteInPlaceAt(at, name, path, expected, data);
    return {Error::System("rename", path, failed->err)};
  }
  if (const StageResult failed = staged.FlushFolder()) {
    return {Error::System("fsync", path, failed->err), true};
  }
  return {util::Ok(), true};
}

util::Result<bool> FinishRewrite(int at, const std::string& name, const std::string& path,
                                 const struct stat& expected) {
  const std::string staged = RewriteName(name);
  const std::string backup = BackupName(name);
  const auto open = [&] {
    return Retry(
        [&] { return openat(at, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  };
  const auto cutShort = [&](std::string_view from, std::string_view op, int err) {
    return Error(fmt::format(
        "{} may be incomplete: a rewrite of it was cut short and cannot be finished from {}: {}: "
        "{}",
        util::Printable(path), util::Printable(Sibling(path, from)), op, std::strerror(err)));
  };
  // Puts text into the file, then removes what was left beside it.
  const auto finish = [&](std::string_view from, const std::string& text) -> util::Status {
    const int fd = open();
    if (fd < 0) return cutShort(from, "open", errno);
    struct stat st {};
    std::string_view op = "open";
    bool ok = fstat(fd, &st) == 0 && SameFile(st, expected);
    if (!ok) errno = ESTALE;
    ok = ok && Overwrite(fd, text, op);
    const int err = errno;
    close(fd);
    if (!ok) return cutShort(from, op, err);
    unlinkat(at, staged.c_str(), 0);
    unlinkat(at, backup.c_str(), 0);
    (void)Retry([&] { return fsync(at); });
    return util::Ok();
  };

  RemoveStaleRunLock(at, RunLockName(name));
  struct stat st {};
  if (fstatat(at, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const std::string why = NotLeftByTool(st, false, false); !why.empty()) {
      tklog::Warn("ignoring {}: {}", util::Printable(Sibling(path, staged)), why);
    } else {
      std::string text;
      if (!ReadNamed(at, staged, st, text)) return cutShort(staged, "read", errno);
      if (Status done = finish(staged, text); !done.ok()) return done.error();
      tklog::Verbose("finished the rewrite of {} that was cut short", util::Printable(path));
      return true;
    }
  }
  // A copy of the previous text, as earlier versions kept it while they
  // rewrote the file in place.
  if (fstatat(at, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (const std::string why = NotLeftByTool(st, true, true); !why.empty()) {
    tklog::Warn("ignoring {}: {}", util::Printable(Sibling(path, backup)), why);
    return false;
  }
  std::string copy;
  std::string now;
  if (!ReadNamed(at, backup, st, copy)) return cutShort(backup, "read", errno);
  if (!ReadNamed(at, name, expected, now)) return cutShort(backup, "read", errno);
  if (now == copy) {
    unlinkat(at, backup.c_str(), 0);
    (void)Retry([&] { return fsync(at); });
    return false;
  }
  if (Status done = finish(backup, copy); !done.ok()) return done.error();
  tklog::Warn("a rewrite of {} was cut short: its previous text is back from {}",
              util::Printable(path), util::Printable(Sibling(path, backup)));
  return true;
}

util::Result<std::string> ReadFileAt(int at, const std::string& name, const std::string& path,
                                     const struct stat& expected) {
  std::string text;
  if (!ReadNamed(at, name, expected, text)) return Error::System("read", path, errno);
  return text;
}

Status KeepCopy(int at, const std::string& copy, const std::string& path, const struct stat& like,
                std::string_view text) {
  if (const StageResult failed = StageAt(at, "." + copy + ".new", copy, like, text)) {
    return Error::System(failed->op, Sibling(path, copy), failed->err);
  }
  return util::Ok();
}

}  // namespace tovrik::system

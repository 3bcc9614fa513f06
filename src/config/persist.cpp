// PersistToFile: the text of Dump replaces the file's content. The file the
// record was read from is written only while its name still holds that file,
// reached through folders and links that no other user controls.

#include <fcntl.h>
#include <fmt/core.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <string>

#include "config/configuration.h"
#include "config/source_file.h"
#include "system/folder_trust.h"
#include "system/retry.h"
#include "system/run_lock.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"
#include "util/paths.h"
#include "util/quote.h"
#include "yaml/comments.h"

namespace tovrik::config {
namespace {

util::Error NotWriting(const std::string& path, std::string_view why) {
  return util::Error(fmt::format("not writing {}: {}", util::Printable(path), why));
}

// The kernel's own files look regular but hold no configuration.
bool KernelFile(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

// The written file keeps no comment: when the text it replaces holds any,
// that text is kept beside it as NAME.old, and the user is told.
util::Status KeepCommentedText(int at, const std::string& name, const std::string& folder,
                               const std::string& path, const struct stat& st) {
  util::Result<std::string> previous = system::ReadFileAt(at, name, path, st);
  if (!previous.ok()) return NotWriting(path, previous.error().message());
  if (!yaml::HoldsComments(*previous)) return util::Ok();
  const std::string old = name + ".old";
  if (util::Status kept = system::KeepCopy(at, old, path, st, *previous); !kept.ok()) {
    return NotWriting(
        path, "its previous text, which holds comments, cannot be kept: " + kept.error().message());
  }
  tklog::Warn("comments are not kept when {} is written back; its previous text is in {}",
              util::Printable(name), util::Printable(util::ChildPath(folder, old)));
  return util::Ok();
}

}  // namespace

util::Status TovrikYaml::PersistToFile(const std::string& configFile) const {
  auto text = Dump();
  if (!text.ok()) {
    tklog::Error("{}", text.error().message());
    return text.error();
  }
  if (source_.get() != nullptr && configFile == tovrikconf_) {
    return persistToSource(*source_.get(), *text);
  }
  const system::Replaced r = system::ReplaceFile(configFile, *text);
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", util::Printable(configFile));
  return r.status;
}

util::Status TovrikYaml::WriteBack() const {
  if (!InitializedFromFile())
    return util::Error("not writing back: the record was read from no file");
  return PersistToFile(tovrikconf_);
}

util::Status TovrikYaml::persistToSource(const SourceFile& source, std::string_view text) const {
  const std::string& path = tovrikconf_;
  if (KernelFile(source.fd.get()))
    return NotWriting(path, "a file of /proc or /sys is never written");
  if (!S_ISREG(source.st.st_mode)) return system::NotARegularFile(path);
  if (!source.distrust.empty()) {
    return NotWriting(path, "other users can replace the configuration file: " + source.distrust);
  }
  if (!source.located) return system::NotTheFileRead(path);

  int at = source.folder.fd.get();
  std::string name = source.name;
  std::string folderPath = source.folder.path;
  struct stat now {};
  if (fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode) &&
      !source.wasLink) {
    return NotWriting(path, "it became a symbolic link after it was read");
  }
  system::FolderAndName target;
  if (source.wasLink) {
    // The file the link leads to, found afresh: every link and folder on the
    // way trusted, and checked below to be the file read.
    util::Result<system::FolderAndName> found = system::OpenParentTrusted(path, true);
    if (!found.ok()) return NotWriting(path, found.error().message());
    target = std::move(*found);
    at = target.folder.fd.get();
    name = target.name;
    folderPath = target.folder.path;
  }
  // A file this user may not write is not replaced through its folder.
  system::Fd writable(system::Retry(
      [&] { return openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!writable.valid()) {
    util::Error e = errno == ELOOP ? NotWriting(path, "it became a symbolic link after it was read")
                                   : util::Error::System("open", path, errno);
    tklog::Error("{}", e.message());
    return e;
  }
  // One run at a time writes the file; the others find it changed.
  util::Result<system::RunLock> lock =
      system::TakeRunLock(at, system::RunLockName(name), writable.get(), path);
  if (!lock.ok()) return lock.error();
  if (util::Status kept = KeepCommentedText(at, name, folderPath, path, source.st); !kept.ok()) {
    return kept;
  }
  const system::Replaced r = system::ReplaceFileAt(at, name, path, source.st, text);
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", util::Printable(path));
  return r.status;
}

}  // namespace tovrik::config

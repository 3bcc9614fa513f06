// PersistToFile: the text of Dump replaces the file's content. The file the
// record was read from is written only while its name still holds that file.

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "config/configuration.h"
#include "config/source_file.h"
#include "system/folder_trust.h"
#include "system/retry.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"
#include "util/quote.h"

namespace tovrik::config {

util::Status TovrikYaml::PersistToFile(const std::string& configFile) const {
  auto text = Dump();
  if (!text.ok()) {
    tklog::Error("{}", text.error().message());
    return text.error();
  }
  if (source_.file && configFile == tovrikconf_) return persistToSource(*source_.file, *text);
  const system::Replaced r = system::ReplaceFile(configFile, *text);
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", util::Printable(configFile));
  return r.status;
}

util::Status TovrikYaml::persistToSource(const SourceFile& source, std::string_view text) const {
  const std::string& path = tovrikconf_;
  if (!S_ISREG(source.st.st_mode)) return system::NotARegularFile(path);
  if (!source.distrust.empty()) {
    tklog::Warn("other users can replace the configuration file: {}", source.distrust);
  }
  if (!source.located) return system::NotTheFileRead(path);

  const int at = source.folder.fd.get();
  struct stat now {};
  if (fstatat(at, source.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode) &&
      !source.wasLink) {
    return util::Error(fmt::format("not writing {}: it became a symbolic link after it was read",
                                   util::Printable(path)));
  }
  // One run at a time writes the file; the others find it changed.
  if (system::Retry([&] { return flock(source.fd.get(), LOCK_EX); }) != 0)
    return util::Error::System("flock", path, errno);
  system::Replaced r;
  if (source.wasLink) {
    // The file the link leads to, found afresh and checked to be the one read.
    std::string distrust;
    util::Result<system::FolderAndName> target =
        system::OpenParentTrusted(path, true, {.distrust = &distrust});
    if (!target.ok()) {
      tklog::Error("{}", target.error().message());
      return target.error();
    }
    r = system::ReplaceFileAt(target->folder.fd.get(), target->name, path, source.st, text);
  } else {
    r = system::ReplaceFileAt(at, source.name, path, source.st, text);
  }
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", util::Printable(path));
  return r.status;
}

}  // namespace tovrik::config

/*
 * Tells from one status call, which does not follow a final link, whether a non-folder entry
 * exists; a call that fails for any reason counts as no file.
 */
#include "system/is_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "tklog/tklog.h"
#include "util/quote.h"

namespace tovrik::system {

namespace {

// rc is tested first because st holds a real status only on success.
bool IsFileStatus(int rc, const struct stat& st) { return rc == 0 && !S_ISDIR(st.st_mode); }

}  // namespace

bool IsFile(const std::string& path) {
  tklog::Debug("Checking if path exists as a file: {}", util::Printable(path));
  if (path.empty()) return false;
  struct stat st {};
  return IsFileStatus(lstat(path.c_str(), &st), st);
}

bool IsFileAt(int at, const std::string& name, const std::string& path) {
  tklog::Debug("Checking if path exists as a file: {}", util::Printable(path));
  if (name.empty()) return false;
  struct stat st {};
  return IsFileStatus(fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st);
}

}  // namespace tovrik::system

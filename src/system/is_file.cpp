#include "system/is_file.h"

#include <sys/stat.h>

#include "tklog/tklog.h"
#include "util/quote.h"

namespace tovrik::system {

bool IsFile(const std::string& path) {
  tklog::Debug("Checking if path exists as a file: {}", util::Printable(path));
  if (path.empty()) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

}  // namespace tovrik::system

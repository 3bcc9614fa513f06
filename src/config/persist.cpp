// PersistToFile: the text of Dump replaces the file's content (util::ReplaceFile).

#include <string>

#include "config/root.h"
#include "tklog/tklog.h"
#include "util/staged_file.h"

namespace tovrik::config {

util::Status TovrikYaml::PersistToFile(const std::string& configFile) const {
  auto text = Dump();
  if (!text) {
    tklog::Error("{}", text.error().message());
    return text.error();
  }
  const util::Replaced r = util::ReplaceFile(configFile, *text);
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", configFile);
  return r.status;
}

}  // namespace tovrik::config

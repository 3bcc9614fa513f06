// PersistToFile: the text of Dump replaces the file's content (system::ReplaceFile).

#include <string>

#include "config/configuration.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"

namespace tovrik::config {

util::Status TovrikYaml::PersistToFile(const std::string& configFile) const {
  auto text = Dump();
  if (!text.ok()) {
    tklog::Error("{}", text.error().message());
    return text.error();
  }
  const system::Replaced r = system::ReplaceFile(configFile, *text);
  if (r.openFailed) tklog::Error("{}", r.status.error().message());
  if (r.written) tklog::Debug("persisted: {}", configFile);
  return r.status;
}

}  // namespace tovrik::config

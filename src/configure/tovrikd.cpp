/*
 * Starts the systemd unit named in the configuration; without a Tovrik section or with an empty
 * name it logs a warning and returns Ok, not an error.
 */
#include "configure/tovrikd.h"

#include "config/root.h"
#include "tklog/tklog.h"
#include "util/util.h"

namespace tovrik::configure {

util::Status TOVRIKD() {
  const config::TovrikYaml& conf = *config::Get();
  const std::string name = conf.Tovrik ? conf.Tovrik->SystemdName : std::string();
  if (name.empty()) {
    tklog::Warn("Not (re)starting Tovrik server: no systemd name configured");
    return util::Status::Ok();
  }
  tklog::Info("Enabling and restarting the Tovrik server");
  return util::SystemdStart(name);
}

}  // namespace tovrik::configure

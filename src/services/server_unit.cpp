/*
 * Starts the systemd unit named in the configuration and gives the caller the outcome of that
 * start.
 */
#include "services/server_unit.h"

#include "config/configuration.h"
#include "system/process.h"
#include "tklog/tklog.h"

namespace tovrik::services {

util::Status TOVRIKD() {
  const config::TovrikYaml& conf = *config::Get();
  // A missing Tovrik section gives an empty name, handled below.
  const std::string name = conf.Tovrik ? conf.Tovrik->SystemdName : std::string();
  if (name.empty()) {
    tklog::Warn("Not (re)starting Tovrik server: no systemd name configured");
    return util::Ok();
  }
  tklog::Info("Enabling and restarting the Tovrik server");
  return system::SystemdStart(name);
}

}  // namespace tovrik::services

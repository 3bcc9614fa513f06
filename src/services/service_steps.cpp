/*
 * Two independent steps read the shared configuration: one returns the outcome of starting the
 * server's unit, the other reports on DHCP.
 */
#include "services/service_steps.h"

#include <unistd.h>

#include "config/configuration.h"
#include "system/process.h"
#include "tklog/tklog.h"
#include "util/write_all.h"

namespace tovrik::services {

util::Status TOVRIKD() {
  const config::TovrikYaml& conf = *config::Get();
  const std::string name = conf.Tovrik ? conf.Tovrik->SystemdName : std::string();
  // A missing section and an empty name both end here, as success.
  if (name.empty()) {
    tklog::Warn("Not (re)starting Tovrik server: no systemd name configured");
    return util::Ok();
  }
  tklog::Info("Enabling and restarting the Tovrik server");
  return system::SystemdStart(name);
}

util::Status DHCP() {
  const config::TovrikYaml& conf = *config::Get();
  if (conf.DHCP && conf.DHCP->Enabled()) {
    (void)util::WriteAll(STDOUT_FILENO, "Enabling and restarting the DHCP services\n");
  } else {
    tklog::Warn("This system is not configured as a Tovrik DHCP controller.");
  }
  // Both branches succeed: a host without DHCP gets a warning, not an error.
  return util::Ok();
}

}  // namespace tovrik::services

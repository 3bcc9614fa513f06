/*
 * Chooses a message by the configuration: to standard output when a DHCP section is present and
 * enabled, otherwise a logged warning; both ways return Ok.
 */
#include "configure/dhcp.h"

#include <unistd.h>

#include "config/root.h"
#include "tklog/tklog.h"
#include "util/util.h"

namespace tovrik::configure {

util::Status DHCP() {
  const config::TovrikYaml& conf = *config::Get();
  if (conf.DHCP && conf.DHCP->Enabled()) {
    (void)util::WriteAll(STDOUT_FILENO, "Enabling and restarting the DHCP services\n");
  } else {
    tklog::Warn("This system is not configured as a Tovrik DHCP controller.");
  }
  return util::Status::Ok();
}

}  // namespace tovrik::configure

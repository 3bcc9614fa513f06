/*
 * Prints a line to standard output when the configuration has an enabled DHCP section, and
 * otherwise logs a warning. Both outcomes return Ok.
 */
#include "services/dhcp_step.h"

#include <unistd.h>

#include "config/configuration.h"
#include "tklog/tklog.h"
#include "util/write_all.h"

namespace tovrik::services {

util::Status DHCP() {
  const config::TovrikYaml& conf = *config::Get();
  if (conf.DHCP && conf.DHCP->Enabled()) {
    (void)util::WriteAll(STDOUT_FILENO, "Enabling and restarting the DHCP services\n");
  } else {
    tklog::Warn("This system is not configured as a Tovrik DHCP controller.");
  }
  return util::Ok();
}

}  // namespace tovrik::services

#pragma once

// The steps that bring the controller's services into their configured state,
// apart from the TLS key store (key_store.h).

#include "util/error.h"

namespace tovrik::services {

/// Restarts and enables the server's systemd unit when one is configured.
util::Status TOVRIKD();

/// Reports whether this host is configured as the DHCP controller.
util::Status DHCP();

}  // namespace tovrik::services

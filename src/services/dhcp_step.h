#pragma once

#include "util/error.h"

namespace tovrik::services {

/// Reports whether this host is configured as the DHCP controller.
util::Status DHCP();

}  // namespace tovrik::services

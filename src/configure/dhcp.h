#pragma once

#include "util/error.h"

namespace tovrik::configure {

/// Reports whether this host is configured as the DHCP controller.
util::Status DHCP();

}  // namespace tovrik::configure

#pragma once

#include "util/error.h"

namespace tovrik::services {

/// Restarts and enables the server's systemd unit when one is configured.
util::Status TOVRIKD();

}  // namespace tovrik::services

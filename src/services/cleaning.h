#pragma once

#include "util/error.h"

namespace tovrik::services {

util::Status CleanOciBlobCacheDir();
util::Status CleanOverlays();

}  // namespace tovrik::services

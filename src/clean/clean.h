/*
 * Declares two cleanup steps that each report their outcome as a status.
 */
#pragma once

#include "util/error.h"

namespace tovrik::clean {

util::Status CleanOciBlobCacheDir();
util::Status CleanOverlays();

}  // namespace tovrik::clean

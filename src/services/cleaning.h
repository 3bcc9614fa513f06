#pragma once

#include "util/error.h"

namespace tovrik::services {

/// Empties the OCI blob cache folder of the configuration and keeps the
/// folder itself. Does nothing for a relative or missing path or one that
/// leads to the root folder. Fails with "could not clean oci blob cache: "
/// and the cause: a folder on the way that others could steer, a cache that
/// is or holds the folder of the configuration file, or is, holds or lies
/// inside the key store ("refusing to empty F: it holds the key store S"),
/// or an entry that could not be removed.
util::Status CleanOciBlobCacheDir();
/// Removes nothing yet.
util::Status CleanOverlays();

}  // namespace tovrik::services

#include "services/cleaning.h"

namespace tovrik::services {

// Both steps succeed without touching the cache or the overlays yet.
util::Status CleanOciBlobCacheDir() { return util::Ok(); }
util::Status CleanOverlays() { return util::Ok(); }

}  // namespace tovrik::services

#include "clean/clean.h"

namespace tovrik::clean {

// Both steps succeed without touching the cache or the overlays yet.
util::Status CleanOciBlobCacheDir() { return util::Status::Ok(); }
util::Status CleanOverlays() { return util::Status::Ok(); }

}  // namespace tovrik::clean

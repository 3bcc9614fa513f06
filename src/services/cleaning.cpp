#include "services/cleaning.h"

#include <cerrno>
#include <string>

#include "config/configuration.h"
#include "config/paths_section.h"
#include "system/empty_folder.h"
#include "system/folder_trust.h"

namespace tovrik::services {

namespace {

util::Error CleanFailure(util::Error cause) {
  return util::Error::Wrap("could not clean oci blob cache", std::move(cause));
}

}  // namespace

// The cache holds nothing but copies of blobs that can be fetched again, so
// everything in it goes; the folder itself stays. A relative path comes from
// an unconfigured build ("@CACHEDIR@/tovrik") or an empty cache folder
// setting and would name a folder below wherever the tool was started: it is
// skipped. The folder is reached by the walk that refuses folders and links
// other users could steer; a path that leads nowhere or to no folder leaves
// nothing to clean.
util::Status CleanOciBlobCacheDir() {
  const config::TovrikYaml& conf = *config::Get();
  if (!conf.Paths) return util::Ok();
  const std::string dir = conf.Paths->OciBlobCachedir();
  if (!dir.starts_with('/')) return util::Ok();
  util::Result<system::OpenFolder> cache = system::OpenTrustedFolder(dir);
  if (!cache.ok()) {
    const int code = cache.error().code();
    if (code == ENOENT || code == ENOTDIR) return util::Ok();
    return CleanFailure(cache.error());
  }
  if (system::IsRootFolder(cache->fd.get())) return util::Ok();
  if (util::Status st = system::EmptyFolder(cache->fd.get(), cache->path); !st.ok()) {
    return CleanFailure(st.error());
  }
  return util::Ok();
}

// Leftovers of deleted nodes can only be told from the node registry, which
// this tool does not read; removing overlays on a guess would lose data.
util::Status CleanOverlays() { return util::Ok(); }

}  // namespace tovrik::services

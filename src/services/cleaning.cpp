#include "services/cleaning.h"

#include <fcntl.h>
#include <fmt/core.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/paths_section.h"
#include "services/key_store.h"
#include "system/empty_folder.h"
#include "system/folder_trust.h"
#include "system/retry.h"
#include "util/paths.h"
#include "util/quote.h"

namespace tovrik::services {

namespace {

util::Error CleanFailure(util::Error cause) {
  return util::Error::Wrap("could not clean oci blob cache", std::move(cause));
}

// A folder whose content clean must leave alone, open when it exists, and
// how messages name it ("the key store S").
struct Guarded {
  system::Fd fd;
  std::string name;
  bool insideToo;  // a cache inside it is refused as well
};

void Guard(std::vector<Guarded>& guards, const std::string& folder, std::string name,
           bool insideToo) {
  system::Fd fd(
      system::Retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.valid()) guards.push_back({std::move(fd), std::move(name), insideToo});
}

std::string FolderOf(const std::string& file) {
  return "the folder of the configuration file " + util::Printable(file);
}

// The folder of the configuration file (and of the file a link there leads
// to) and the key store: emptying a cache that is or holds one of them
// would remove the configuration or the key, so that is refused, as is a
// cache inside the key store. Folders are told apart by device and inode:
// two paths, or a bind mount, may name the same folder.
util::Status RefuseGuardedFolder(const config::TovrikYaml& conf, const system::OpenFolder& cache) {
  std::vector<Guarded> guards;
  if (conf.InitializedFromFile()) {
    const std::string& file = conf.GetTovrikConf();
    Guard(guards, util::DirName(file), FolderOf(file), false);
    if (char* real = ::realpath(file.c_str(), nullptr); real != nullptr) {
      Guard(guards, util::DirName(real), FolderOf(real), false);
      std::free(real);
    }
  }
  const std::string store = KeyStoreFolder(conf);
  Guard(guards, store, "the key store " + util::Printable(store), true);
  for (const Guarded& g : guards) {
    const bool holds = system::WithinFolder(g.fd.get(), cache.fd.get());
    const bool inside = system::WithinFolder(cache.fd.get(), g.fd.get());
    const char* relation = holds && inside         ? "it is"
                           : holds                 ? "it holds"
                           : inside && g.insideToo ? "it lies inside"
                                                   : nullptr;
    if (relation == nullptr) continue;
    return util::Error(
        fmt::format("refusing to empty {}: {} {}", util::Printable(cache.path), relation, g.name));
  }
  return util::Ok();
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
  if (util::Status st = RefuseGuardedFolder(conf, *cache); !st.ok())
    return CleanFailure(st.error());
  if (util::Status st = system::EmptyFolder(cache->fd.get(), cache->path); !st.ok()) {
    return CleanFailure(st.error());
  }
  return util::Ok();
}

// Leftovers of deleted nodes can only be told from the node registry, which
// this tool does not read; removing overlays on a guess would lose data.
util::Status CleanOverlays() { return util::Ok(); }

}  // namespace tovrik::services

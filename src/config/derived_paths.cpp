/*
 * Works out file and directory locations from the configured directories; each call reads the
 * fields afresh, so a changed setting shows in the next result.
 */
#include "config/paths_section.h"
#include "util/paths.h"

namespace tovrik::config {
std::string BuildConfig::NodesConf() const {
  return util::JoinPath({Sysconfdir, "tovrik", "nodes.conf"});
}

std::string BuildConfig::AuthenticationConf() const {
  return util::JoinPath({Sysconfdir, "tovrik", "auth.conf"});
}

std::string BuildConfig::OciBlobCachedir() const { return util::JoinPath({Cachedir, "tovrik"}); }

// The configured directory as it stands, with nothing joined to it.
std::string BuildConfig::SiteOverlaydir() const { return DLOverlaydir; }

std::string BuildConfig::DistributionOverlaydir() const {
  return util::JoinPath({Datadir, "tovrik", "overlays"});
}

std::string BuildConfig::OverlayProvisiondir() const {
  return util::JoinPath({DLProvisiondir, "overlays"});
}

}  // namespace tovrik::config

#include <vector>

#include "config/paths_section.h"

namespace tovrik::config {
namespace {

// Lexical cleaning: one "/" between parts, no "." parts, ".." removing the
// part before it, no trailing "/".
std::string Clean(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." parts of a relative path, kept
  while (!path.empty()) {
    std::size_t end = path.find('/');
    std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? joined : Clean(joined);
}

std::string BuildConfig::NodesConf() const {
  return JoinPath({Sysconfdir, "tovrik", "nodes.conf"});
}

std::string BuildConfig::AuthenticationConf() const {
  return JoinPath({Sysconfdir, "tovrik", "auth.conf"});
}

std::string BuildConfig::OciBlobCachedir() const { return JoinPath({Cachedir, "tovrik"}); }

std::string BuildConfig::SiteOverlaydir() const { return DLOverlaydir; }

std::string BuildConfig::DistributionOverlaydir() const {
  return JoinPath({Datadir, "tovrik", "overlays"});
}

std::string BuildConfig::OverlayProvisiondir() const {
  return JoinPath({DLProvisiondir, "overlays"});
}

}  // namespace tovrik::config

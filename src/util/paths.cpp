/*
 * Handles paths purely as strings. JoinPath glues its parts together and passes the result through
 * Clean, which splits it at slashes and keeps a stack of surviving parts. The other functions only
 * cut or append, so runs of slashes and ".." stay as given.
 */
#include "util/paths.h"

#include <vector>

namespace tovrik::util {
namespace {

std::string Clean(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." parts of a relative path, kept
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    // Without a slash the rest is the last part; otherwise the slash goes too, so a doubled slash
    // yields an empty part, skipped below.
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only parts above the kept ".." ones can be removed: "a/../../b" drops a, keeps the second
      // ".." and gives "../b". In a rooted path dotdots stays 0 and a surplus ".." vanishes.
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
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // Clean would turn an empty string into ".", so that case is returned before it.
  return joined.empty() ? joined : Clean(joined);
}

std::string DirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The general case would give an empty string for "/a".
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ChildPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

}  // namespace tovrik::util

#pragma once

// How the configuration writer writes a folder of the paths section.

#include <string>
#include <string_view>

namespace tovrik::testutil {

/// folder as a YAML scalar: a placeholder ("@BINDIR@") single-quoted, since
/// "@" cannot begin a plain scalar; a real folder ("/usr/bin") plain.
inline std::string FolderText(std::string_view folder) {
  if (folder.starts_with('@')) return "'" + std::string(folder) + "'";
  return std::string(folder);
}

}  // namespace tovrik::testutil

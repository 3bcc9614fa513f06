#pragma once

#include <string>

namespace tovrik::system {

/// True for anything at path but a directory; a symbolic link counts as a
/// file whatever it points to. False for an empty or missing path.
bool IsFile(const std::string& path);

/// The same for the entry name of the open folder at, never followed
/// through a link; path names it in the log line.
bool IsFileAt(int at, const std::string& name, const std::string& path);

}  // namespace tovrik::system

#pragma once

// Emptying a folder without leaving it: every name is reached relative to a
// folder descriptor, so a symbolic link or a renamed folder cannot lead the
// removal anywhere else.

#include <string>

#include "util/error.h"

namespace tovrik::system {

/// Removes everything inside the folder open at folder and keeps the folder
/// itself, its owner and its mode. A symbolic link is removed as a link,
/// never followed. A mount point inside (another file system, or a bind
/// mount of this one) is left alone, and so are the folders that hold it;
/// that is no failure. path names the folder in messages. Failures name the
/// entry: "open F: reason", "readdir F: reason", "stat F: reason" and
/// "unlinkat F: reason".
util::Status EmptyFolder(int folder, const std::string& path);

/// True when fd is open on the root folder "/".
bool IsRootFolder(int fd);

/// True when the folder open at fd is the folder open at outer or lies
/// below it, told by device and inode on the way up by "..". When the way
/// up cannot be followed it is true too, so that callers err on the side of
/// leaving things alone.
bool WithinFolder(int fd, int outer);

}  // namespace tovrik::system

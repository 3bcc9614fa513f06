#pragma once

// Paths as text: joining, lexical cleaning and splitting. Nothing here
// consults the file system.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tovrik::util {

/// Joins the non-empty parts with "/" and cleans the result: runs of "/"
/// become one, "." parts go, ".." removes the part before it (at the start
/// of an absolute path it is dropped, of a relative one it stays), and a
/// trailing "/" goes. Empty when every part is empty.
std::string JoinPath(std::initializer_list<std::string_view> parts);

/// Everything before the last "/": "." when there is none, "/" for a file
/// in the root.
std::string DirName(std::string_view path);

/// Everything after the last "/".
std::string BaseName(std::string_view path);

/// name inside dir, joined with one "/" and not cleaned (a ".." in name may
/// leave dir through a link, so it must stay).
std::string ChildPath(std::string_view dir, std::string_view name);

}  // namespace tovrik::util

#pragma once

// What the install, manual page and package tests share: text lines, the
// expected install layout, and an installation into a scratch root.

#include <string>
#include <vector>

#include "harness.h"

namespace tovrik::e2e {

using Lines = std::vector<std::string>;

/// text split at line breaks; a final line break starts no empty line.
Lines SplitLines(const std::string& text);

/// The files an installation holds, relative to its prefix and sorted
/// (tests/e2e/data/installed-files.txt).
Lines ExpectedInstalledFiles();

/// Every regular file and link below root, relative to it and sorted.
Lines FilesBelow(const std::string& root);

/// The content of a gzip file; a failure fails the test.
std::string Gunzip(const std::string& path);

/// Whether text holds a placeholder: "@", capitals, digits or "_", "@".
bool HasPlaceholder(const std::string& text);

/// Installs the build with cmake --install, prefix /usr, into the scratch
/// root destdir (DESTDIR). A failure fails the test.
void InstallInto(const std::string& destdir);

}  // namespace tovrik::e2e

/*
 * Builds sorted lists of expected and present files that tests can compare, and runs gzip and
 * cmake as child processes whose nonzero exit status fails the test.
 */
#include "installed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace tovrik::e2e {

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines ExpectedInstalledFiles() {
  Lines files = SplitLines(ReadFile(TOVRIK_TEST_DATA "/installed-files.txt"));
  EXPECT_FALSE(files.empty());
  // The key module's folder depends on the build's library folder.
  files.emplace_back(TOVRIK_KEY_MODULE);
  // The module was appended last; sorting restores the order FilesBelow also uses.
  std::sort(files.begin(), files.end());
  return files;
}

Lines FilesBelow(const std::string& root) {
  Lines files;
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_directory follows links, so without the second test a link to a folder would be left out.
    if (!entry.is_directory() || entry.is_symlink()) {
      files.push_back(fs::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Gunzip(const std::string& path) {
  RunResult r = RunProgram({"gzip", "-dc", path});
  EXPECT_EQ(r.status, 0) << path << ": " << r.err;
  return r.out;
}

// "@NAME@", NAME of capitals, digits and underscores.
bool HasPlaceholder(const std::string& text) {
  const auto inName = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Resuming just past the last "@" lets a failed closing "@" open the next name: "a@b@X@" fails
  // at 1 and matches at 3.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && inName(text[end])) ++end;
    if (end > at + 1 && end < text.size() && text[end] == '@') return true;
  }
  return false;
}

void InstallInto(const std::string& destdir) {
  RunOptions opts;
  opts.env["DESTDIR"] = destdir;
  RunResult r = RunProgram({TOVRIK_CMAKE, "--install", TOVRIK_BUILD_DIR, "--prefix", "/usr"}, opts);
  // ASSERT_EQ returns from this function only, so the caller keeps running after a failure.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace tovrik::e2e

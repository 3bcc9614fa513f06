#pragma once

#include <string>

namespace tovrik::testutil {

/// The parent for folders that a test reaches as the unprivileged user: a
/// TMPDIR of the test runner's own may be closed to other users.
inline constexpr char kSharedTmp[] = "/tmp";

/// A fresh folder under the temporary directory ($TMPDIR or /tmp), or under
/// parent, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// Writes text to name inside the folder, making the folders on the way,
  /// and returns its path.
  std::string write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tovrik::testutil

/*
 * Makes a uniquely named folder with mkdtemp, reads and writes files below it, and removes the
 * whole tree when the object goes.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.h"

namespace tovrik::testutil {

namespace {

std::string TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(TemporaryDirectory()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/tovrik-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp in " + parent + ": " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failure without throwing, as a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::string target = file(name);
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::ofstream stream(target, std::ios::binary | std::ios::trunc);
  stream << text;
  // Closing first flushes the buffer, so the check below also catches a write that fails only
  // then.
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + target);
  return target;
}

std::string TempDir::read(const std::string& name) const { return ReadFile(file(name)); }

}  // namespace tovrik::testutil

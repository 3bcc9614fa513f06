#include "services/tls_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "util/paths.h"

namespace tovrik::services {
namespace {

// The folder of the running binary, or empty when it cannot be told.
std::string BinaryFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return util::DirName(path);
}

// The places to look, in order (tls_module.h).
std::vector<std::string> Candidates() {
  std::vector<std::string> places;
  const std::string module = std::string("/tovrik/") + kTlsModuleName;
  if (const std::string bin = BinaryFolder(); !bin.empty()) {
    places.push_back(bin + "/" + kTlsModuleName);
    const std::string_view libdir = TOVRIK_INSTALL_LIBDIR;
    if (!libdir.starts_with('/')) places.push_back(bin + "/../" + std::string(libdir) + module);
  }
  places.push_back(std::string(TOVRIK_INSTALL_FULL_LIBDIR) + module);
  return places;
}

// Owned by root or by this user, and writable by nobody else.
bool SafeOwner(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Refuses a module, or the folder that holds it, that another user could
// have written: the tool runs as root.
util::Status CheckSafe(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return util::Error::System("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return util::Error(path + " is not a regular file");
  if (!SafeOwner(st)) {
    return util::Error(path + " could be written by another user: it must belong to root or " +
                       "to the running user and be writable by nobody else");
  }
  const std::string folder = util::DirName(path);
  if (::stat(folder.c_str(), &st) != 0) {
    return util::Error::System("stat", folder, errno);
  }
  if (!SafeOwner(st)) {
    return util::Error("the folder " + folder + " could be written by another user: it must " +
                       "belong to root or to the running user and be writable by nobody else");
  }
  return util::Ok();
}

struct LoadedModule {
  TlsModuleEntry* makeKeyPair;
};

util::Result<LoadedModule> Load() {
  std::string looked;
  for (const std::string& path : Candidates()) {
    if (::access(path.c_str(), F_OK) != 0) {
      looked += looked.empty() ? path : ", " + path;
      continue;
    }
    if (util::Status st = CheckSafe(path); !st.ok()) return st.error();
    // Never closed: a key pair may be made again in this process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return util::Error(why != nullptr ? why : path + ": cannot be loaded");
    }
    const auto* version = static_cast<const char*>(::dlsym(handle, kTlsModuleVersionSymbol));
    if (version == nullptr || std::strcmp(version, TOVRIK_VERSION) != 0) {
      return util::Error(path + " is not the key module of tovrik " + TOVRIK_VERSION);
    }
    auto* entry = reinterpret_cast<TlsModuleEntry*>(::dlsym(handle, kTlsModuleEntrySymbol));
    if (entry == nullptr) return util::Error(path + " has no " + kTlsModuleEntrySymbol);
    return LoadedModule{entry};
  }
  return util::Error(std::string(kTlsModuleName) + " is not installed (looked for " + looked + ")");
}

}  // namespace

util::Result<KeyPair> MakeKeyPairWithModule(const CertificateNames& names) {
  static const util::Result<LoadedModule> module = Load();
  if (!module.ok()) {
    return util::Error::Wrap("failed to generate rsa key",
                             util::Error::Wrap("cannot load the key module", module.error()));
  }
  util::Result<KeyPair> pair = util::Error("the key module gave no result");
  module->makeKeyPair(names, pair);
  return pair;
}

}  // namespace tovrik::services

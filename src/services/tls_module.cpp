#include "services/tls_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/folder_trust.h"
#include "system/retry.h"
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

util::Error WritableByOthers(const std::string& what) {
  return util::Error(what + " could be written by another user: it must belong to root or to " +
                     "the running user and be writable by nobody else");
}

// Opens the module at path, reached by a trusted walk: every folder on the
// way judged, a link followed only when root or the running user owns it.
// The folder that holds the module and the open file itself must be
// writable by nobody else (a sticky bit does not do for the folder: another
// user could put a module there before it is installed). None when nothing
// is there.
util::Result<std::optional<system::Fd>> OpenModule(const std::string& path) {
  util::Result<system::FolderAndName> where = system::OpenParentTrusted(path, true);
  if (!where.ok()) {
    if (where.error().code() == ENOENT) return std::optional<system::Fd>();
    return where.error();
  }
  struct stat st {};
  if (::fstat(where->folder.fd.get(), &st) != 0) {
    return util::Error::System("stat", where->folder.path, errno);
  }
  if (!system::DistrustHolder(st, "the key module").empty()) {
    return WritableByOthers("the folder " + where->folder.path);
  }
  system::Fd fd(system::Retry([&] {
    return ::openat(where->folder.fd.get(), where->name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<system::Fd>();
    if (errno == ELOOP) return util::Error(path + " is not a regular file");
    return util::Error::System("open", path, errno);
  }
  if (::fstat(fd.get(), &st) != 0) return util::Error::System("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return util::Error(path + " is not a regular file");
  if (!system::DistrustFile(st).empty()) return WritableByOthers(path);
  return std::optional<system::Fd>(std::move(fd));
}

struct LoadedModule {
  TlsModuleEntry* makeKeyPair;
  TlsModuleReader* readCertificate;
};

// Loads the file open at fd, the one that was checked, never the path again.
util::Result<LoadedModule> LoadOpen(const system::Fd& fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  // Never closed: a key pair may be made again in this process.
  void* handle = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    if (why == nullptr) return util::Error(path + ": cannot be loaded");
    std::string text = why;
    if (text.starts_with(self)) text.replace(0, self.size(), path);
    return util::Error(text);
  }
  const auto* version = static_cast<const char*>(::dlsym(handle, kTlsModuleVersionSymbol));
  if (version == nullptr || std::strcmp(version, TOVRIK_VERSION) != 0) {
    return util::Error(path + " is not the key module of tovrik " + TOVRIK_VERSION);
  }
  auto* entry = reinterpret_cast<TlsModuleEntry*>(::dlsym(handle, kTlsModuleEntrySymbol));
  if (entry == nullptr) return util::Error(path + " has no " + kTlsModuleEntrySymbol);
  auto* reader = reinterpret_cast<TlsModuleReader*>(::dlsym(handle, kTlsModuleReaderSymbol));
  if (reader == nullptr) return util::Error(path + " has no " + kTlsModuleReaderSymbol);
  return LoadedModule{entry, reader};
}

util::Result<LoadedModule> Load() {
  std::string looked;
  for (const std::string& path : Candidates()) {
    util::Result<std::optional<system::Fd>> fd = OpenModule(path);
    if (!fd.ok()) return fd.error();
    if (!*fd) {
      looked += looked.empty() ? path : ", " + path;
      continue;
    }
    return LoadOpen(**fd, path);
  }
  return util::Error(std::string(kTlsModuleName) + " is not installed (looked for " + looked + ")");
}

const util::Result<LoadedModule>& Module() {
  static const util::Result<LoadedModule> module = Load();
  return module;
}

util::Error CannotLoad(const util::Error& why) {
  return util::Error::Wrap("cannot load the key module", why);
}

}  // namespace

util::Result<KeyPair> MakeKeyPairWithModule(const CertificateNames& names) {
  const util::Result<LoadedModule>& module = Module();
  if (!module.ok())
    return util::Error::Wrap("failed to generate rsa key", CannotLoad(module.error()));
  util::Result<KeyPair> pair = util::Error("the key module gave no result");
  module->makeKeyPair(names, pair);
  return pair;
}

util::Result<CertificateReport> ReadCertificateWithModule(std::string_view keyPem,
                                                          std::string_view certPem) {
  const util::Result<LoadedModule>& module = Module();
  if (!module.ok()) return CannotLoad(module.error());
  util::Result<CertificateReport> report = util::Error("the key module gave no result");
  module->readCertificate(keyPem, certPem, report);
  return report;
}

}  // namespace tovrik::services

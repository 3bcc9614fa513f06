#include "services/key_store.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/paths_section.h"
#include "services/tls_module.h"
#include "system/folder_trust.h"
#include "system/retry.h"
#include "tklog/tklog.h"
#include "util/paths.h"
#include "util/quote.h"
#include "util/write_all.h"

namespace tovrik::services {

namespace {

struct KeyStore {
  std::string dir;
  std::string keyFile;
  std::string certFile;
};

KeyStore KeyStoreOf(const config::TovrikYaml& conf) {
  const std::string_view sysconfdir = conf.Paths ? conf.Paths->Sysconfdir : std::string_view();
  std::string dir = util::JoinPath({sysconfdir, "tovrik", "tls"});
  std::string keyFile = util::JoinPath({dir, "tovrik.key"});
  std::string certFile = util::JoinPath({dir, "tovrik.crt"});
  return {std::move(dir), std::move(keyFile), std::move(certFile)};
}

// The bytes of an IP address as a certificate holds them: 4 for IPv4 (also
// when written IPv4-mapped), 16 for IPv6; none when text is no address.
std::optional<std::string> AddressBytes(const std::string& text) {
  const std::optional<config::netaddr::Addr> addr = config::netaddr::ParseAddr(text);
  if (!addr) return std::nullopt;
  const auto first = config::netaddr::IsMapped(*addr) ? addr->end() - 4 : addr->begin();
  return std::string(first, addr->end());
}

// The configured addresses that parse, then the configured host name and
// "tovrik".
CertificateNames NamesOf(const config::TovrikYaml& conf) {
  CertificateNames names;
  for (const std::string* text : {&conf.Ipaddr, &conf.Ipaddr6}) {
    if (std::optional<std::string> ip = AddressBytes(*text)) names.ipAddresses.push_back(*ip);
  }
  if (!conf.Fqdn.empty()) names.dnsNames.push_back(conf.Fqdn);
  names.dnsNames.emplace_back("tovrik");
  return names;
}

// Why text cannot be a host name in a certificate, or empty: letters,
// digits and hyphens in dot-separated labels of 1 to 63 octets that begin
// and end with a letter or digit, at most 253 octets in all.
std::string NotAHostName(std::string_view text) {
  if (text.size() > 253) return "longer than 253 characters";
  constexpr char kHyphenAtEdge[] = "a label begins or ends with a hyphen";
  std::size_t label = 0;
  char last = '.';  // the character before; a dot, where a label begins
  for (const char c : text) {
    if (c == '.') {
      if (last == '.') return "it has an empty label";
      if (last == '-') return kHyphenAtEdge;
      label = 0;
    } else {
      const bool ldh =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ldh) return "only letters, digits, hyphens and dots may form a host name";
      if (c == '-' && last == '.') return kHyphenAtEdge;
      if (++label > 63) return "it has a label longer than 63 characters";
    }
    last = c;
  }
  if (last == '.') return "it has an empty label";
  if (last == '-') return kHyphenAtEdge;
  return {};
}

// The names a new file has in the store before it replaces name: ".part"
// while it is written, ".new" once it is complete and flushed.
std::string PartName(std::string_view name) { return "." + std::string(name) + ".part"; }
std::string NewName(std::string_view name) { return "." + std::string(name) + ".new"; }

// One file of the key store: its name, its path for messages, and the
// phrases its failures are told with.
struct StoreFile {
  std::string_view name;
  const std::string& path;
  std::string_view openPhrase;
  std::string_view writePhrase;

  util::Error OpenFailure(util::Error cause) const {
    return util::Error::Wrap(openPhrase, std::move(cause));
  }
  util::Error WriteFailure(std::string_view op, int err) const {
    return util::Error::Wrap(writePhrase, util::Error::System(op, path, err));
  }
};

// The key store folder, reached by a trusted walk (made when missing) and
// locked against other runs for as long as it is held.
class LockedStore {
 public:
  static util::Result<LockedStore> Open(const KeyStore& paths) {
    util::Result<system::OpenFolder> folder =
        system::OpenTrustedFolder(paths.dir, {.create = true, .mode = 0755});
    if (!folder.ok())
      return util::Error::Wrap("could not create keystore directory", folder.error());
    if (system::Retry([&] { return flock(folder->fd.get(), LOCK_EX); }) != 0) {
      return util::Error::Wrap("could not lock keystore directory",
                               util::Error::System("flock", paths.dir, errno));
    }
    return LockedStore(paths, std::move(*folder));
  }

  const KeyStore& paths() const { return paths_; }
  int fd() const { return folder_.fd.get(); }

  StoreFile Key() const {
    return {"tovrik.key", paths_.keyFile, "failed to open key file for writing",
            "failed to write data to key file"};
  }
  StoreFile Cert() const {
    return {"tovrik.crt", paths_.certFile, "failed to open cert file for writing",
            "failed to write data to cert file"};
  }

  /// The status of a file of the store, examined without opening it: none
  /// when it is missing; a failure with the file's phrase when it is
  /// anything but a regular file.
  util::Result<std::optional<struct stat>> Examine(const StoreFile& file) const {
    struct stat st {};
    if (fstatat(fd(), std::string(file.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return std::optional<struct stat>();
      return file.OpenFailure(util::Error::System("open", file.path, errno));
    }
    if (S_ISREG(st.st_mode)) return std::optional<struct stat>(st);
    if (S_ISDIR(st.st_mode))
      return file.OpenFailure(util::Error::System("open", file.path, EISDIR));
    const char* what = S_ISLNK(st.st_mode) ? "is a symbolic link" : "not a regular file";
    return file.OpenFailure(
        util::Error(fmt::format("open {}: {}", util::Printable(file.path), what)));
  }

  /// Finishes or undoes what a run that ended early left behind: a
  /// certificate staged beside a key already in place is put in place too
  /// (the two were made together); anything else staged is removed.
  util::Status Recover() const {
    const std::string keyNew = NewName(Key().name);
    const std::string certNew = NewName(Cert().name);
    bool changed = false;
    const auto unlinkName = [&](const std::string& name) -> util::Status {
      if (unlinkat(fd(), name.c_str(), 0) == 0) {
        changed = true;
        return util::Ok();
      }
      if (errno == ENOENT) return util::Ok();
      return Fail("unlink", name, errno);
    };
    // The certificate first: a staged certificate without a staged key
    // always means the key went in place.
    for (const std::string& name : {PartName(Cert().name), PartName(Key().name)}) {
      if (util::Status st = unlinkName(name); !st.ok()) return st;
    }
    if (Exists(certNew) && !Exists(keyNew)) {
      if (renameat(fd(), certNew.c_str(), fd(), std::string(Cert().name).c_str()) != 0) {
        return Fail("rename", certNew, errno);
      }
      changed = true;
    } else {
      for (const std::string& name : {certNew, keyNew}) {
        if (util::Status st = unlinkName(name); !st.ok()) return st;
      }
    }
    return changed ? Flush("could not clean up keystore directory") : util::Ok();
  }

  /// Writes data to the file's ".part" name, flushes it and gives it its
  /// ".new" name. The key belongs to the running user with mode 0600 from
  /// its creation on; a certificate that replaces one keeps that one's
  /// owner and mode.
  util::Status Stage(const StoreFile& file, std::string_view data,
                     const std::optional<struct stat>& old, bool secret) const {
    const std::string part = PartName(file.name);
    const mode_t createMode = secret || old ? 0600 : 0644;
    system::Fd out(system::Retry([&] {
      return openat(fd(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    createMode);
    }));
    if (!out.valid()) return file.OpenFailure(util::Error::System("open", file.path, errno));
    if (secret) {
      if (fchmod(out.get(), 0600) != 0) {
        return file.OpenFailure(util::Error::System("chmod", file.path, errno));
      }
    } else if (old) {
      // The owner first: changing it clears set-id bits the mode may carry.
      if (fchown(out.get(), old->st_uid, old->st_gid) != 0) {
        return file.OpenFailure(util::Error::System("chown", file.path, errno));
      }
      if (fchmod(out.get(), old->st_mode & 07777) != 0) {
        return file.OpenFailure(util::Error::System("chmod", file.path, errno));
      }
    }
    if (!util::WriteAll(out.get(), data)) return file.WriteFailure("write", errno);
    if (system::Retry([&] { return fsync(out.get()); }) != 0)
      return file.WriteFailure("fsync", errno);
    if (close(out.release()) != 0) return file.WriteFailure("close", errno);
    if (renameat(fd(), part.c_str(), fd(), NewName(file.name).c_str()) != 0) {
      return file.OpenFailure(util::Error::System("rename", file.path, errno));
    }
    return util::Ok();
  }

  /// Puts the staged file in place of the file.
  util::Status Commit(const StoreFile& file) const {
    if (renameat(fd(), NewName(file.name).c_str(), fd(), std::string(file.name).c_str()) != 0) {
      return file.OpenFailure(util::Error::System("rename", file.path, errno));
    }
    return util::Ok();
  }

  /// Makes the renames in the folder durable.
  util::Status Flush(std::string_view phrase) const {
    if (system::Retry([&] { return fsync(fd()); }) != 0) {
      return util::Error::Wrap(phrase, util::Error::System("fsync", paths_.dir, errno));
    }
    return util::Ok();
  }

 private:
  LockedStore(const KeyStore& paths, system::OpenFolder folder)
      : paths_(paths), folder_(std::move(folder)) {}

  bool Exists(const std::string& name) const {
    struct stat st {};
    return fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  util::Status Fail(std::string_view op, const std::string& name, int err) const {
    return util::Error::Wrap("could not clean up keystore directory",
                             util::Error::System(op, util::JoinPath({paths_.dir, name}), err));
  }

  const KeyStore& paths_;
  system::OpenFolder folder_;
};

// Makes a new pair and puts it into the locked store. Both files are written
// and flushed under their staged names before either replaces its
// predecessor; a run that ends between the two renames is finished by
// Recover in the next.
util::Status Generate(const LockedStore& store, const config::TovrikYaml& conf) {
  if (!conf.Fqdn.empty()) {
    if (std::string why = NotAHostName(conf.Fqdn); !why.empty()) {
      return util::Error(fmt::format("invalid fqdn {}: {}", util::Quote(conf.Fqdn), why));
    }
  }
  tklog::Verbose("Generating new x509 keys in {}", util::Printable(store.paths().dir));

  const StoreFile key = store.Key();
  const StoreFile cert = store.Cert();
  // Both places must take a file before seconds go into making the key.
  util::Result<std::optional<struct stat>> oldKey = store.Examine(key);
  if (!oldKey.ok()) return oldKey.error();
  util::Result<std::optional<struct stat>> oldCert = store.Examine(cert);
  if (!oldCert.ok()) return oldCert.error();

  util::Result<KeyPair> pair = MakeKeyPairWithModule(NamesOf(conf));
  if (!pair.ok()) return pair.error();

  util::Status staged = store.Stage(key, pair->key.text, *oldKey, true);
  if (staged.ok()) staged = store.Stage(cert, pair->certificate, *oldCert, false);
  if (staged.ok()) staged = store.Flush("could not flush keystore directory");
  if (!staged.ok()) {
    // Nothing is in place yet: the staged files go, the old pair stays.
    (void)store.Recover();
    return staged;
  }
  if (util::Status st = store.Commit(key); !st.ok()) return st;
  if (util::Status st = store.Commit(cert); !st.ok()) return st;
  return store.Flush("could not flush keystore directory");
}

// Opens and locks the store and finishes whatever an earlier run left.
util::Result<LockedStore> OpenStore(const KeyStore& paths) {
  util::Result<LockedStore> store = LockedStore::Open(paths);
  if (!store.ok()) return store;
  if (util::Status st = store->Recover(); !st.ok()) return st.error();
  return store;
}

}  // namespace

util::Result<bool> TLS(bool force) {
  const config::TovrikYaml& conf = *config::Get();
  if (!conf.Tovrik || !conf.Tovrik->TLSEnabled()) return false;
  const KeyStore paths = KeyStoreOf(conf);
  util::Result<LockedStore> store = OpenStore(paths);
  if (!store.ok()) return store.error();
  if (!force) {
    // Checked under the lock: a run that held it may just have made the pair.
    util::Result<std::optional<struct stat>> key = store->Examine(store->Key());
    if (!key.ok()) return key.error();
    util::Result<std::optional<struct stat>> cert = store->Examine(store->Cert());
    if (!cert.ok()) return cert.error();
    if (*key && *cert) {
      tklog::Info("TLS keys already exist in {}", util::Printable(paths.dir));
      return false;
    }
  }
  if (util::Status st = Generate(*store, conf); !st.ok()) return st.error();
  tklog::Info("TLS keys generated in {}", util::Printable(paths.dir));
  return true;
}

util::Status GenTLSKeys() {
  const config::TovrikYaml& conf = *config::Get();
  const KeyStore paths = KeyStoreOf(conf);
  util::Result<LockedStore> store = OpenStore(paths);
  if (!store.ok()) return store.error();
  return Generate(*store, conf);
}

std::string KeyStoreFolder(const config::TovrikYaml& conf) { return KeyStoreOf(conf).dir; }

}  // namespace tovrik::services

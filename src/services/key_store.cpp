#include "services/key_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/paths_section.h"
#include "services/tls_module.h"
#include "system/is_file.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"

namespace tovrik::services {

namespace {

struct KeyStore {
  std::string dir;
  std::string keyFile;
  std::string certFile;
};

KeyStore KeyStoreOf(const config::TovrikYaml& conf) {
  const std::string_view sysconfdir = conf.Paths ? conf.Paths->Sysconfdir : std::string_view();
  std::string dir = config::JoinPath({sysconfdir, "tovrik", "tls"});
  std::string keyFile = config::JoinPath({dir, "tovrik.key"});
  std::string certFile = config::JoinPath({dir, "tovrik.crt"});
  return {std::move(dir), std::move(keyFile), std::move(certFile)};
}

// Creates dir and every missing parent with mode (before the umask).
util::Status MkdirAll(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return util::Ok();
    return util::Error::System("mkdir", dir, ENOTDIR);
  }
  std::size_t pos = dir.find_first_not_of('/');
  while (pos != std::string::npos) {
    const std::size_t end = dir.find('/', pos);
    const std::string prefix = dir.substr(0, end);
    if (mkdir(prefix.c_str(), mode) != 0) {
      const int err = errno;
      if (err != EEXIST) return util::Error::System("mkdir", prefix, err);
      if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return util::Error::System("mkdir", prefix, ENOTDIR);
      }
    }
    pos = end == std::string::npos ? end : dir.find_first_not_of('/', end);
  }
  return util::Ok();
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

// One file of the key store being replaced, its failures told with the
// phrases of that file: one for creating or replacing it, one for writing it.
class KeyStoreFile {
 public:
  struct Phrases {
    std::string_view open;
    std::string_view write;
  };

  KeyStoreFile(std::string path, system::StagedMode mode, Phrases phrases)
      : file_(std::move(path), mode), phrases_(phrases) {}

  util::Status Probe() { return OpenFailure(file_.Probe()); }

  /// Writes data to a temporary file beside the target, checked afresh.
  util::Status Stage(std::string_view data) {
    if (util::Status st = OpenFailure(file_.Probe()); !st.ok()) return st;
    if (util::Status st = OpenFailure(file_.Create()); !st.ok()) return st;
    if (util::Status st = file_.Write(data); !st.ok()) return WriteFailure(st);
    return util::Ok();
  }

  util::Status Commit() { return OpenFailure(file_.Commit()); }

  util::Status WriteFailure(const util::Status& st) const {
    return util::Error::Wrap(phrases_.write, st.error());
  }

 private:
  util::Status OpenFailure(const util::Status& st) const {
    if (st.ok()) return st;
    return util::Error::Wrap(phrases_.open, st.error());
  }

  system::StagedFile file_;
  Phrases phrases_;
};

}  // namespace

util::Result<bool> TLS(bool force) {
  const config::TovrikYaml& conf = *config::Get();
  if (!conf.Tovrik || !conf.Tovrik->TLSEnabled()) return false;
  const KeyStore store = KeyStoreOf(conf);
  if (!force && system::IsFile(store.keyFile) && system::IsFile(store.certFile)) {
    tklog::Info("TLS keys already exist in {}", store.dir);
    return false;
  }
  if (util::Status st = GenTLSKeys(); !st.ok()) return st.error();
  tklog::Info("TLS keys generated in {}", store.dir);
  return true;
}

util::Status GenTLSKeys() {
  const config::TovrikYaml& conf = *config::Get();
  const KeyStore store = KeyStoreOf(conf);
  if (util::Status st = MkdirAll(store.dir, 0755); !st.ok()) {
    return util::Error::Wrap("could not create keystore directory", st.error());
  }
  tklog::Verbose("Generating new x509 keys in {}", store.dir);

  // The key is never readable by others, whatever the file it replaces
  // allowed; the certificate keeps the mode of the file it replaces.
  KeyStoreFile keyFile(store.keyFile, {0600, true},
                       {"failed to open key file for writing", "failed to write data to key file"});
  KeyStoreFile certFile(
      store.certFile, {0644, false},
      {"failed to open cert file for writing", "failed to write data to cert file"});
  // Both places must take a file before seconds go into making the key.
  if (util::Status st = keyFile.Probe(); !st.ok()) return st;
  if (util::Status st = certFile.Probe(); !st.ok()) return st;

  util::Result<KeyPair> pair = MakeKeyPairWithModule(NamesOf(conf));
  if (!pair.ok()) return pair.error();

  // Both files are written in full before either replaces its predecessor, so
  // a failure up to the commits leaves the previous pair as it was. A failed
  // certificate rename after the key rename is reported and leaves the new key
  // beside the old certificate.
  if (util::Status st = keyFile.Stage(pair->key.text); !st.ok()) return st;
  if (util::Status st = certFile.Stage(pair->certificate); !st.ok()) return st;
  if (util::Status st = keyFile.Commit(); !st.ok()) return st;
  return certFile.Commit();
}

}  // namespace tovrik::services

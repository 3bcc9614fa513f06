#include "services/key_store.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/paths_section.h"
#include "services/key_pair.h"
#include "services/tls_module.h"
#include "system/folder_trust.h"
#include "system/is_file.h"
#include "system/retry.h"
#include "system/run_lock.h"
#include "system/staging.h"
#include "tklog/tklog.h"
#include "util/paths.h"
#include "util/quote.h"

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

constexpr char kKeyName[] = "tovrik.key";
constexpr char kCertName[] = "tovrik.crt";
constexpr char kLockName[] = ".tovrik.lock";
// Making a pair takes seconds of CPU: a second run waits longer for the key
// store than for the configuration file.
constexpr std::chrono::seconds kLockWait{120};
// The largest key or certificate file that is read back.
constexpr off_t kMaxPemSize = 1 << 20;

// The names a new file has in the store before it replaces name: ".part"
// while it is written, ".new" once it is complete and flushed.
std::string PartName(std::string_view name) { return "." + std::string(name) + ".part"; }
std::string NewName(std::string_view name) { return "." + std::string(name) + ".new"; }

// The folder that holds the key may be written by root or the running user
// alone, sticky bit or not; a failure reads as one to make the folder.
util::Status JudgeHolder(const system::OpenFolder& folder) {
  constexpr std::string_view kPhrase = "could not create keystore directory";
  struct stat st {};
  if (fstat(folder.fd.get(), &st) != 0) {
    return util::Error::Wrap(kPhrase, util::Error::System("open", folder.path, errno));
  }
  if (std::string why = system::DistrustHolder(st, "the key"); !why.empty()) {
    return util::Error::Wrap(
        kPhrase, util::Error(fmt::format("unsafe folder {}: {}", util::Printable(folder.path), why))
                     .WithCode(EPERM));
  }
  return util::Ok();
}

// Whether name exists in the open folder at, as anything.
bool Exists(int at, const std::string& name) {
  struct stat st {};
  return fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Whether any name the tool makes in the store while it works is there.
bool HasLeftovers(int at) {
  for (const char* name : {kKeyName, kCertName}) {
    if (Exists(at, PartName(name)) || Exists(at, NewName(name))) return true;
  }
  return Exists(at, kLockName);
}

// The content of name in the open folder at when it is a regular file (of
// the running user with one name, when own is set), read without following a
// link and without opening anything else.
std::optional<std::string> ReadStoreFile(int at, const std::string& name, bool own) {
  struct stat st {};
  if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  system::Fd fd(system::Retry([&] {
    return openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (!fd.valid()) return std::nullopt;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPemSize) {
    return std::nullopt;
  }
  if (own && (st.st_nlink != 1 || st.st_uid != geteuid())) return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        system::Retry([&] { return read(fd.get(), text.data() + got, text.size() - got); });
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return text;
}

std::string DateOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &tm));
}

bool SameHostName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Warns, one line each, where a complete store of two regular files no
// longer fits: a certificate of another key or none at all, one that has
// expired or soon will, one that does not name the configured addresses and
// host name.
void WarnUnfit(int at, const KeyStore& paths, const config::TovrikYaml& conf,
               const KeyMaker& maker) {
  const std::optional<std::string> key = ReadStoreFile(at, kKeyName, false);
  const std::optional<std::string> cert = ReadStoreFile(at, kCertName, false);
  if (!key || !cert) return;
  const std::string certPath = util::Printable(paths.certFile);
  util::Result<CertificateReport> report = maker.readCertificate(*key, *cert);
  if (!report.ok()) {
    tklog::Warn("could not check certificate {}: {}", certPath, report.error().message());
    return;
  }
  constexpr std::string_view kRenew =
      "; to renew it, remove both files and run \"tovrik config --all\"";
  if (!report->certReadable) {
    tklog::Warn("certificate {} cannot be read as PEM{}", certPath, kRenew);
    return;
  }
  if (!report->keyReadable) {
    tklog::Warn("key {} cannot be read as PEM{}", util::Printable(paths.keyFile), kRenew);
  } else if (!report->matchesKey) {
    tklog::Warn("certificate {} is not that of the key {}{}", certPath,
                util::Printable(paths.keyFile), kRenew);
  }
  constexpr std::int64_t kSoon = 30 * 24 * 3600;
  const std::int64_t now = std::time(nullptr);
  if (report->notAfter <= now) {
    tklog::Warn("certificate {} expired on {}{}", certPath, DateOf(report->notAfter), kRenew);
  } else if (report->notAfter - now < kSoon) {
    tklog::Warn("certificate {} expires on {}, within 30 days{}", certPath,
                DateOf(report->notAfter), kRenew);
  }
  const CertificateNames& named = report->names;
  for (const auto& [field, text] :
       {std::pair<const char*, const std::string*>{"ipaddr", &conf.Ipaddr},
        {"ipaddr6", &conf.Ipaddr6}}) {
    const std::optional<std::string> ip = AddressBytes(*text);
    if (ip && std::find(named.ipAddresses.begin(), named.ipAddresses.end(), *ip) ==
                  named.ipAddresses.end()) {
      tklog::Warn("certificate {} does not name the configured {} {}{}", certPath, field,
                  util::Printable(*text), kRenew);
    }
  }
  if (!conf.Fqdn.empty() &&
      std::none_of(named.dnsNames.begin(), named.dnsNames.end(),
                   [&](const std::string& dns) { return SameHostName(dns, conf.Fqdn); })) {
    tklog::Warn("certificate {} does not name the configured fqdn {}{}", certPath,
                util::Printable(conf.Fqdn), kRenew);
  }
}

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
    if (util::Status st = JudgeHolder(*folder); !st.ok()) return st.error();
    util::Result<system::RunLock> lock = system::TakeRunLock(
        folder->fd.get(), kLockName, -1, util::JoinPath({paths.dir, kLockName}), kLockWait);
    if (!lock.ok()) return util::Error::Wrap("could not lock keystore directory", lock.error());
    return LockedStore(paths, std::move(*folder), std::move(*lock));
  }

  const KeyStore& paths() const { return paths_; }
  int fd() const { return folder_.fd.get(); }

  StoreFile Key() const {
    return {kKeyName, paths_.keyFile, "failed to open key file for writing",
            "failed to write data to key file"};
  }
  StoreFile Cert() const {
    return {kCertName, paths_.certFile, "failed to open cert file for writing",
            "failed to write data to cert file"};
  }

  /// Whether both files exist as files (a link of any kind counts).
  bool Complete() const {
    struct stat st {};
    for (const char* name : {kKeyName, kCertName}) {
      if (fstatat(fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
    }
    return true;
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

  /// Finishes or undoes what a run that ended early left behind (the rules
  /// are in key_store.h). Gives whether the key in place needs a new pair.
  util::Result<bool> Recover(const KeyMaker& maker) const {
    const std::string keyNew = NewName(kKeyName);
    const std::string certNew = NewName(kCertName);
    bool changed = false;
    for (const std::string& name : {PartName(kCertName), PartName(kKeyName)}) {
      if (util::Status st = Remove(name, changed); !st.ok()) return st.error();
    }
    bool remake = false;
    if (Exists(fd(), keyNew)) {
      for (const std::string& name : {certNew, keyNew}) {
        if (util::Status st = Remove(name, changed); !st.ok()) return st.error();
      }
    } else if (Exists(fd(), certNew)) {
      util::Result<bool> adopted = MatchesKey(maker, certNew);
      if (!adopted.ok()) return adopted.error();
      if (*adopted) {
        if (renameat(fd(), certNew.c_str(), fd(), kCertName) != 0) {
          return Fail("rename", certNew, errno).error();
        }
        changed = true;
      } else {
        if (util::Status st = Remove(certNew, changed); !st.ok()) return st.error();
        util::Result<bool> kept = MatchesKey(maker, kCertName);
        if (!kept.ok()) return kept.error();
        remake = !*kept;
        // A certificate of another key: with it gone, a run that fails to
        // make the pair leaves an incomplete store, never a wrong pair.
        if (remake && ReadStoreFile(fd(), kCertName, true)) {
          if (util::Status st = Remove(kCertName, changed); !st.ok()) return st.error();
        }
      }
    }
    if (changed) {
      if (util::Status st = Flush("could not clean up keystore directory"); !st.ok()) {
        return st.error();
      }
    }
    return remake;
  }

  /// Writes data to the file's ".part" name, flushes it and gives it its
  /// ".new" name. The key belongs to the running user with mode 0600 from
  /// its creation on; a certificate that replaces one keeps that one's
  /// owner and mode.
  util::Status Stage(const StoreFile& file, std::string_view data,
                     const std::optional<struct stat>& old, bool secret) const {
    system::StagedName part(fd(), PartName(file.name));
    std::optional<system::FileOwner> owner;
    std::optional<mode_t> mode;
    if (secret) {
      mode = 0600;
    } else if (old) {
      owner = system::FileOwner{old->st_uid, old->st_gid};
      mode = old->st_mode & 07777;
    }
    system::StageResult failed = part.Create(secret || old ? 0600 : 0644, owner, mode);
    if (!failed) failed = part.Write(data);
    if (!failed) failed = part.RenameTo(NewName(file.name));
    if (!failed) return util::Ok();
    if (failed->op == "write" || failed->op == "fsync" || failed->op == "close") {
      return file.WriteFailure(failed->op, failed->err);
    }
    // A leftover that cannot be removed keeps the file from being opened.
    const std::string_view op = failed->op == "remove" ? "open" : failed->op;
    return file.OpenFailure(util::Error::System(op, file.path, failed->err));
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
  LockedStore(const KeyStore& paths, system::OpenFolder folder, system::RunLock lock)
      : paths_(paths), folder_(std::move(folder)), lock_(std::move(lock)) {}

  // Whether the certificate under name is one the tool made for the key in
  // place: both its own files, the certificate's public key the key's.
  util::Result<bool> MatchesKey(const KeyMaker& maker, const std::string& name) const {
    const std::optional<std::string> key = ReadStoreFile(fd(), kKeyName, true);
    const std::optional<std::string> cert = ReadStoreFile(fd(), name, true);
    if (!key || !cert) return false;
    util::Result<CertificateReport> report = maker.readCertificate(*key, *cert);
    if (!report.ok())
      return util::Error::Wrap("could not check keystore directory", report.error());
    return report->matchesKey;
  }

  util::Status Remove(const std::string& name, bool& changed) const {
    int rc = unlinkat(fd(), name.c_str(), 0);
    if (rc != 0 && errno == EISDIR) rc = unlinkat(fd(), name.c_str(), AT_REMOVEDIR);
    if (rc == 0) {
      changed = true;
      return util::Ok();
    }
    if (errno == ENOENT) return util::Ok();
    return Fail("unlink", name, errno);
  }

  util::Status Fail(std::string_view op, const std::string& name, int err) const {
    return util::Error::Wrap("could not clean up keystore directory",
                             util::Error::System(op, util::JoinPath({paths_.dir, name}), err));
  }

  const KeyStore& paths_;
  system::OpenFolder folder_;
  system::RunLock lock_;  // after the folder: let go first
};

// Makes a new pair and puts it into the locked store (the steps are in
// key_store.h).
util::Status Generate(const LockedStore& store, const config::TovrikYaml& conf,
                      const KeyMaker& maker) {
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

  util::Result<KeyPair> pair = maker.makePair(NamesOf(conf));
  if (!pair.ok()) return pair.error();

  constexpr std::string_view kFlush = "could not flush keystore directory";
  util::Status staged = store.Stage(key, pair->key.text, *oldKey, true);
  // A staged certificate must never be on disk without the staged key.
  if (staged.ok()) staged = store.Flush(kFlush);
  if (staged.ok()) staged = store.Stage(cert, pair->certificate, *oldCert, false);
  if (staged.ok()) staged = store.Flush(kFlush);
  if (!staged.ok()) {
    // Nothing is in place yet: the staged files go, the old pair stays.
    (void)store.Recover(maker);
    return staged;
  }
  if (util::Status st = store.Commit(key); !st.ok()) return st;
  // The key in place before the certificate: a staged certificate alone
  // then always means that the key went in place.
  if (util::Status st = store.Flush(kFlush); !st.ok()) return st;
  if (util::Status st = store.Commit(cert); !st.ok()) return st;
  return store.Flush(kFlush);
}

// The store's folder when the store is complete, judged before anything is
// made or locked: its folders are trusted, both files exist as files and
// nothing a run leaves while it works is there. Logs the check of each file.
util::Result<std::optional<system::OpenFolder>> FoundComplete(const KeyStore& paths) {
  using Found = std::optional<system::OpenFolder>;
  util::Result<system::OpenFolder> folder = system::OpenTrustedFolder(paths.dir);
  if (!folder.ok()) {
    if (folder.error().code() == EPERM) {
      return util::Error::Wrap("could not create keystore directory", folder.error());
    }
    // No folder (making it tells why when it cannot be made), so no files;
    // the checks are still logged.
    (void)system::IsFile(paths.keyFile);
    (void)system::IsFile(paths.certFile);
    return Found();
  }
  if (util::Status st = JudgeHolder(*folder); !st.ok()) return st.error();
  const bool key = system::IsFileAt(folder->fd.get(), kKeyName, paths.keyFile);
  const bool cert = system::IsFileAt(folder->fd.get(), kCertName, paths.certFile);
  if (!key || !cert || HasLeftovers(folder->fd.get())) return Found();
  return Found(std::move(*folder));
}

// Opens and locks the store and finishes whatever an earlier run left; the
// flag says whether the key in place needs a new pair.
util::Result<std::pair<LockedStore, bool>> OpenStore(const KeyStore& paths, const KeyMaker& maker) {
  util::Result<LockedStore> store = LockedStore::Open(paths);
  if (!store.ok()) return store.error();
  util::Result<bool> remake = store->Recover(maker);
  if (!remake.ok()) return remake.error();
  return std::pair<LockedStore, bool>(std::move(*store), *remake);
}

}  // namespace

KeyMaker ModuleKeyMaker() { return {MakeKeyPairWithModule, ReadCertificateWithModule}; }

util::Result<bool> TLS(bool force, const KeyMaker& maker) {
  const config::TovrikYaml& conf = *config::Get();
  if (!conf.Tovrik || !conf.Tovrik->TLSEnabled()) return false;
  const KeyStore paths = KeyStoreOf(conf);
  if (!force) {
    util::Result<std::optional<system::OpenFolder>> complete = FoundComplete(paths);
    if (!complete.ok()) return complete.error();
    if (*complete) {
      tklog::Info("TLS keys already exist in {}", util::Printable(paths.dir));
      WarnUnfit((*complete)->fd.get(), paths, conf, maker);
      return false;
    }
  }
  util::Result<std::pair<LockedStore, bool>> store = OpenStore(paths, maker);
  if (!store.ok()) return store.error();
  // Checked again under the lock: a run that held it may just have made the
  // pair.
  if (!force && !store->second && store->first.Complete()) {
    tklog::Info("TLS keys already exist in {}", util::Printable(paths.dir));
    WarnUnfit(store->first.fd(), paths, conf, maker);
    return false;
  }
  if (util::Status st = Generate(store->first, conf, maker); !st.ok()) return st.error();
  tklog::Info("TLS keys generated in {}", util::Printable(paths.dir));
  return true;
}

util::Status GenTLSKeys(const KeyMaker& maker) {
  const config::TovrikYaml& conf = *config::Get();
  const KeyStore paths = KeyStoreOf(conf);
  util::Result<std::pair<LockedStore, bool>> store = OpenStore(paths, maker);
  if (!store.ok()) return store.error();
  return Generate(store->first, conf, maker);
}

std::string KeyStoreFolder(const config::TovrikYaml& conf) { return KeyStoreOf(conf).dir; }

}  // namespace tovrik::services

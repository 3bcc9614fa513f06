#include "services/key_store.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/address_text.h"
#include "config/configuration.h"
#include "config/paths_section.h"
#include "system/is_file.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"

namespace tovrik::services {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

using PkeyCtxPtr = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using BignumPtr = Owned<BIGNUM, BN_free>;
using X509Ptr = Owned<X509, X509_free>;
using BitStringPtr = Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using ExtKeyUsagePtr = Owned<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using BasicConstraintsPtr = Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using GeneralNamesPtr = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using GeneralNamePtr = Owned<GENERAL_NAME, GENERAL_NAME_free>;
using StringPtr = Owned<ASN1_STRING, ASN1_STRING_free>;
using EncoderCtxPtr = Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;
using BioPtr = Owned<BIO, BIO_free_all>;

constexpr int kKeyBits = 4096;
constexpr int kSerialBytes = 16;  // serial numbers below 2^128
constexpr int kValidDays = 3650;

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

// The latest OpenSSL failure of this thread, or what when it recorded none.
util::Error OpenSSLError(std::string_view what) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return util::Error(std::string(what));
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return util::Error(text.data());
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

util::Result<PkeyPtr> GenerateRSAKey() {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BignumPtr exponent(BN_new());
  if (!ctx || !exponent || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
      BN_set_word(exponent.get(), RSA_F4) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0) {
    return OpenSSLError("cannot set up key generation");
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0) return OpenSSLError("key generation failed");
  return PkeyPtr(key);
}

util::Result<BignumPtr> RandomSerial() {
  std::array<unsigned char, kSerialBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return OpenSSLError("random source failed");
  }
  BignumPtr serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!serial) return OpenSSLError("cannot hold serial number");
  return serial;
}

// The bytes of an IP address as a certificate holds them: 4 for IPv4 (also
// when written IPv4-mapped), 16 for IPv6; none when text is no address.
std::optional<std::string> AddressBytes(const std::string& text) {
  const std::optional<config::netaddr::Addr> addr = config::netaddr::ParseAddr(text);
  if (!addr) return std::nullopt;
  const auto first = config::netaddr::IsMapped(*addr) ? addr->end() - 4 : addr->begin();
  return std::string(first, addr->end());
}

// Appends a name of type kind holding value (an OCTET STRING for an IP
// address, an IA5String for a DNS name).
bool PushName(GENERAL_NAMES* names, int kind, std::string_view value) {
  StringPtr content(
      ASN1_STRING_type_new(kind == GEN_IPADD ? V_ASN1_OCTET_STRING : V_ASN1_IA5STRING));
  GeneralNamePtr name(GENERAL_NAME_new());
  if (!content || !name ||
      ASN1_STRING_set(content.get(), value.data(), static_cast<int>(value.size())) != 1) {
    return false;
  }
  GENERAL_NAME_set0_value(name.get(), kind, content.release());
  GENERAL_NAME* owned = name.release();  // the list owns it once pushed
  if (sk_GENERAL_NAME_push(names, owned) > 0) return true;
  GENERAL_NAME_free(owned);
  return false;
}

bool IsIA5(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The alternative names: the configured addresses that parse, then the
// configured host name and "tovrik".
util::Result<GeneralNamesPtr> AltNames(const config::TovrikYaml& conf) {
  if (!IsIA5(conf.Fqdn)) {
    return util::Error(fmt::format("dns name \"{}\" cannot be encoded as IA5String", conf.Fqdn));
  }
  GeneralNamesPtr names(GENERAL_NAMES_new());
  if (!names) return OpenSSLError("cannot hold alternative names");
  for (const std::string* text : {&conf.Ipaddr, &conf.Ipaddr6}) {
    if (auto ip = AddressBytes(*text); ip && !PushName(names.get(), GEN_IPADD, *ip)) {
      return OpenSSLError("cannot add IP address");
    }
  }
  for (const std::string_view dns : {std::string_view(conf.Fqdn), std::string_view("tovrik")}) {
    if (!dns.empty() && !PushName(names.get(), GEN_DNS, dns)) {
      return OpenSSLError("cannot add DNS name");
    }
  }
  return names;
}

bool AddName(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
}

// A self-signed server certificate for key, valid from notBefore until
// notAfter, naming the controller's addresses and names.
util::Result<X509Ptr> CreateCertificate(const config::TovrikYaml& conf, EVP_PKEY* key,
                                        const BIGNUM* serial, std::time_t notBefore,
                                        std::time_t notAfterBase) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) == nullptr) {
    return OpenSSLError("cannot set up certificate");
  }

  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (!AddName(subject, "O", "Tovrik") || !AddName(subject, "CN", "Tovrik Server") ||
      X509_set_issuer_name(cert.get(), subject) != 1) {
    return OpenSSLError("cannot set subject");
  }

  if (ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore) == nullptr ||
      ASN1_TIME_adj(X509_getm_notAfter(cert.get()), notAfterBase, kValidDays, 0) == nullptr) {
    return OpenSSLError("cannot set validity");
  }
  if (X509_set_pubkey(cert.get(), key) != 1) return OpenSSLError("cannot set public key");

  BitStringPtr usage(ASN1_BIT_STRING_new());
  if (!usage || ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) != 1 ||  // digitalSignature
      ASN1_BIT_STRING_set_bit(usage.get(), 2, 1) != 1 ||            // keyEncipherment
      X509_add1_ext_i2d(cert.get(), NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) != 1) {
    return OpenSSLError("cannot add key usage");
  }

  ExtKeyUsagePtr extUsage(sk_ASN1_OBJECT_new_null());
  if (!extUsage || sk_ASN1_OBJECT_push(extUsage.get(), OBJ_nid2obj(NID_server_auth)) <= 0 ||
      X509_add1_ext_i2d(cert.get(), NID_ext_key_usage, extUsage.get(), 0, X509V3_ADD_DEFAULT) !=
          1) {
    return OpenSSLError("cannot add extended key usage");
  }

  BasicConstraintsPtr constraints(BASIC_CONSTRAINTS_new());
  if (!constraints || X509_add1_ext_i2d(cert.get(), NID_basic_constraints, constraints.get(), 1,
                                        X509V3_ADD_DEFAULT) != 1) {
    return OpenSSLError("cannot add basic constraints");
  }

  util::Result<GeneralNamesPtr> names = AltNames(conf);
  if (!names.ok()) return names.error();
  if (X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names->get(), 0, X509V3_ADD_DEFAULT) !=
      1) {
    return OpenSSLError("cannot add alternative names");
  }

  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return OpenSSLError("signing failed");
  return cert;
}

// Key material in memory, wiped when it goes.
struct SecretText {
  std::string text;
  ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

util::Status EncodeKey(EVP_PKEY* key, SecretText& out) {
  EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM",
                                                  "type-specific", nullptr));
  if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0) {
    return OpenSSLError("no PKCS #1 encoder");
  }
  unsigned char* data = nullptr;
  std::size_t len = 0;
  if (OSSL_ENCODER_to_data(ctx.get(), &data, &len) != 1) return OpenSSLError("encoding failed");
  out.text.assign(reinterpret_cast<const char*>(data), len);
  OPENSSL_clear_free(data, len);
  return util::Ok();
}

util::Result<std::string> EncodeCertificate(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return OpenSSLError("encoding failed");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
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

  util::Result<PkeyPtr> key = GenerateRSAKey();
  if (!key.ok()) return util::Error::Wrap("failed to generate rsa key", key.error());
  util::Result<BignumPtr> serial = RandomSerial();
  if (!serial.ok()) return util::Error::Wrap("failed to generate serial number", serial.error());

  const std::time_t notBefore =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::time_t notAfterBase =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  util::Result<X509Ptr> cert =
      CreateCertificate(conf, key->get(), serial->get(), notBefore, notAfterBase);
  if (!cert.ok()) return util::Error::Wrap("failed to create certificate", cert.error());

  SecretText keyPem;
  if (util::Status st = EncodeKey(key->get(), keyPem); !st.ok()) return keyFile.WriteFailure(st);
  util::Result<std::string> certPem = EncodeCertificate(cert->get());
  if (!certPem.ok()) return certFile.WriteFailure(certPem.error());

  // Both files are written in full before either replaces its predecessor, so
  // a failure up to the commits leaves the previous pair as it was. A failed
  // certificate rename after the key rename is reported and leaves the new key
  // beside the old certificate.
  if (util::Status st = keyFile.Stage(keyPem.text); !st.ok()) return st;
  if (util::Status st = certFile.Stage(*certPem); !st.ok()) return st;
  if (util::Status st = keyFile.Commit(); !st.ok()) return st;
  return certFile.Commit();
}

}  // namespace tovrik::services

/*
 * Builds an RSA key and a self-signed X.509 certificate with OpenSSL and returns both as PEM text.
 * MakeKeyPair runs the steps in order: key, serial number, certificate, then the two encodings;
 * the first failure ends it, wrapped in a phrase that names the step. CreateCertificate fills in
 * the fields and extensions, taking the alternative names from AltNames, and signs last. OpenSSL
 * objects sit in owning pointers, so early returns free them, and ownership is released only where
 * another object takes over.
 */
#include "services/key_pair.h"

#include <fmt/core.h>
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

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "services/openssl_owned.h"

namespace tovrik::services {

namespace {

using namespace openssl;

constexpr int kKeyBits = 4096;
constexpr int kSerialBytes = 16;  // serial numbers below 2^128
// Ten times 365 days; leap days are not added, so the end falls a few days before the tenth
// anniversary.
constexpr int kValidDays = 3650;

util::Result<PkeyPtr> GenerateRSAKey() {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BignumPtr exponent(BN_new());
  // The context must be initialised for key generation before the size and exponent can be set.
  // The chain stops at the first failure, so no later call sees a null pointer. RSA_F4 is 65537,
  // and set1 copies it, so exponent stays owned here.
  if (!ctx || !exponent || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
      BN_set_word(exponent.get(), RSA_F4) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0) {
    return OpenSSLError("cannot set up key generation");
  }
  // Must start as null: EVP_PKEY_generate then allocates the key, and the caller of that function
  // owns it.
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0) return OpenSSLError("key generation failed");
  return PkeyPtr(key);
}

util::Result<BignumPtr> RandomSerial() {
  std::array<unsigned char, kSerialBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return OpenSSLError("random source failed");
  }
  // The bytes are read as an unsigned big-endian number, so the serial is never negative: 00 ...
  // 01 02 gives 258.
  BignumPtr serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!serial) return OpenSSLError("cannot hold serial number");
  return serial;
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
  // The name takes over content here, so content is released only after the checks above have
  // passed; before that, both pointers free their own object.
  GENERAL_NAME_set0_value(name.get(), kind, content.release());
  GENERAL_NAME* owned = name.release();  // the list owns it once pushed
  // A push returns the new number of entries, or 0 on failure; the list has then not taken the
  // name, and it must be freed here.
  if (sk_GENERAL_NAME_push(names, owned) > 0) return true;
  GENERAL_NAME_free(owned);
  return false;
}

// IA5String holds 7-bit characters only: "é" in UTF-8 is C3 A9, and C3 is already above 7F.
bool IsIA5(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The alternative names: the IP addresses, then the DNS names.
util::Result<GeneralNamesPtr> AltNames(const CertificateNames& wanted) {
  // Checked up front because ASN1_STRING_set copies the bytes without looking at whether they suit
  // the string type.
  for (const std::string& dns : wanted.dnsNames) {
    if (!IsIA5(dns)) {
      return util::Error(fmt::format("dns name \"{}\" cannot be encoded as IA5String", dns));
    }
  }
  GeneralNamesPtr names(GENERAL_NAMES_new());
  if (!names) return OpenSSLError("cannot hold alternative names");
  for (const std::string& ip : wanted.ipAddresses) {
    if (!PushName(names.get(), GEN_IPADD, ip)) return OpenSSLError("cannot add IP address");
  }
  for (const std::string& dns : wanted.dnsNames) {
    if (!PushName(names.get(), GEN_DNS, dns)) return OpenSSLError("cannot add DNS name");
  }
  return names;
}

// The first -1 has OpenSSL measure value up to its terminating zero; the second, with 0, appends
// the field as an entry of its own, so the call order is the order in the name.
bool AddName(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
}

// A self-signed server certificate for key, valid from notBefore until
// notAfter, naming the controller's addresses and names.
util::Result<X509Ptr> CreateCertificate(const CertificateNames& wanted, EVP_PKEY* key,
                                        const BIGNUM* serial, std::time_t notBefore,
                                        std::time_t notAfterBase) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) == nullptr) {
    return OpenSSLError("cannot set up certificate");
  }

  // The certificate keeps ownership of subject. The issuer is set as a copy of it, so both fields
  // must be added first; equal names are what a self-signed certificate needs.
  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (!AddName(subject, "O", "Tovrik") || !AddName(subject, "CN", "Tovrik Server") ||
      X509_set_issuer_name(cert.get(), subject) != 1) {
    return OpenSSLError("cannot set subject");
  }

  // The end is notAfterBase plus kValidDays days and 0 seconds; notBefore does not enter into it.
  if (ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore) == nullptr ||
      ASN1_TIME_adj(X509_getm_notAfter(cert.get()), notAfterBase, kValidDays, 0) == nullptr) {
    return OpenSSLError("cannot set validity");
  }
  if (X509_set_pubkey(cert.get(), key) != 1) return OpenSSLError("cannot set public key");

  // Bits count from the most significant: 0 and 2 give 1010 0000, or A0. The 1 before the flags
  // marks the extension critical, so a verifier that does not understand it must reject the
  // certificate.
  BitStringPtr usage(ASN1_BIT_STRING_new());
  if (!usage || ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) != 1 ||  // digitalSignature
      ASN1_BIT_STRING_set_bit(usage.get(), 2, 1) != 1 ||            // keyEncipherment
      X509_add1_ext_i2d(cert.get(), NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) != 1) {
    return OpenSSLError("cannot add key usage");
  }

  ExtKeyUsagePtr extUsage(sk_ASN1_OBJECT_new_null());
  // OBJ_nid2obj returns OpenSSL's built-in object, so there is no allocation to give back if the
  // push fails.
  if (!extUsage || sk_ASN1_OBJECT_push(extUsage.get(), OBJ_nid2obj(NID_server_auth)) <= 0 ||
      X509_add1_ext_i2d(cert.get(), NID_ext_key_usage, extUsage.get(), 0, X509V3_ADD_DEFAULT) !=
          1) {
    return OpenSSLError("cannot add extended key usage");
  }

  // A new BASIC_CONSTRAINTS has its CA flag unset, so the certificate declares that it cannot
  // issue others.
  BasicConstraintsPtr constraints(BASIC_CONSTRAINTS_new());
  if (!constraints || X509_add1_ext_i2d(cert.get(), NID_basic_constraints, constraints.get(), 1,
                                        X509V3_ADD_DEFAULT) != 1) {
    return OpenSSLError("cannot add basic constraints");
  }

  util::Result<GeneralNamesPtr> names = AltNames(wanted);
  if (!names.ok()) return names.error();
  if (X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names->get(), 0, X509V3_ADD_DEFAULT) !=
      1) {
    return OpenSSLError("cannot add alternative names");
  }

  // The signature covers all the fields and extensions set above, so anything changed after this
  // would invalidate it. Success returns the signature's size, hence the test for <= 0.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return OpenSSLError("signing failed");
  return cert;
}

util::Status EncodeKey(EVP_PKEY* key, SecretText& out) {
  // "type-specific" selects the PKCS #1 form for an RSA key, where PKCS #8 would need another
  // structure name. When nothing can produce it, the context may still be non-null but hold no
  // encoders, so the count is checked too.
  EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM",
                                                  "type-specific", nullptr));
  if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0) {
    return OpenSSLError("no PKCS #1 encoder");
  }
  unsigned char* data = nullptr;
  std::size_t len = 0;
  if (OSSL_ENCODER_to_data(ctx.get(), &data, &len) != 1) return OpenSSLError("encoding failed");
  out.text.assign(reinterpret_cast<const char*>(data), len);
  // OpenSSL allocated this buffer; it is wiped before being freed so that no copy of the private
  // key lingers outside out.
  OPENSSL_clear_free(data, len);
  return util::Ok();
}

util::Result<std::string> EncodeCertificate(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return OpenSSLError("encoding failed");
  char* data = nullptr;
  // data points into the BIO's own memory, so the text is copied before bio goes out of scope.
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

util::Result<KeyPair> MakeKeyPair(const CertificateNames& names) {
  util::Result<PkeyPtr> key = GenerateRSAKey();
  if (!key.ok()) return util::Error::Wrap("failed to generate rsa key", key.error());
  util::Result<BignumPtr> serial = RandomSerial();
  if (!serial.ok()) return util::Error::Wrap("failed to generate serial number", serial.error());

  // The clock is read after the key is made, so the time spent on generation is not taken from the
  // validity period.
  const std::time_t notBefore =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::time_t notAfterBase =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  util::Result<X509Ptr> cert =
      CreateCertificate(names, key->get(), serial->get(), notBefore, notAfterBase);
  if (!cert.ok()) return util::Error::Wrap("failed to create certificate", cert.error());

  KeyPair pair;
  // Encoded straight into pair.key, whose destructor wipes the text if a later step fails.
  if (util::Status st = EncodeKey(key->get(), pair.key); !st.ok()) {
    return util::Error::Wrap("failed to write data to key file", st.error());
  }
  util::Result<std::string> certPem = EncodeCertificate(cert->get());
  if (!certPem.ok()) return util::Error::Wrap("failed to write data to cert file", certPem.error());
  pair.certificate = std::move(*certPem);
  return pair;
}

}  // namespace tovrik::services

#pragma once

// Making the controller's key pair: a 4096-bit RSA key and a self-signed
// server certificate for it, both as PEM text (key_pair.cpp); and reading a
// pair back (certificate_report.cpp). This is the only code that uses OpenSSL; it is built into the
// key module, which the tool loads only when it makes keys (tls_module.h).

#include <string.h>  // explicit_bzero

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tovrik::services {

/// What the certificate names besides its fixed subject.
struct CertificateNames {
  std::vector<std::string> ipAddresses;  ///< each 4 (IPv4) or 16 (IPv6) bytes, in order
  std::vector<std::string> dnsNames;     ///< in order
};

/// Key material in memory, wiped when it goes.
struct SecretText {
  std::string text;
  SecretText() = default;
  SecretText(SecretText&&) = default;
  SecretText& operator=(SecretText&&) = default;
  ~SecretText() { explicit_bzero(text.data(), text.size()); }
};

struct KeyPair {
  SecretText key;           ///< PKCS #1 "RSA PRIVATE KEY" PEM
  std::string certificate;  ///< "CERTIFICATE" PEM
};

/// A new key and a certificate for it. Failures read "failed to generate rsa
/// key: ...", "failed to generate serial number: ...", "failed to create
/// certificate: ...", or for encoding "failed to write data to key file: ..."
/// and "failed to write data to cert file: ...".
util::Result<KeyPair> MakeKeyPair(const CertificateNames& names);

/// What a key file and a certificate file hold, as far as the key store
/// judges them.
struct CertificateReport {
  bool keyReadable = false;   ///< the key text holds a PEM private key
  bool certReadable = false;  ///< the certificate text holds a PEM certificate
  bool matchesKey = false;    ///< the certificate's public key is the key's
  std::int64_t notAfter = 0;  ///< the end of its validity, in seconds since 1970
  CertificateNames names;     ///< its alternative names
};

/// Reads a PEM private key and a PEM certificate. Never fails for what the
/// texts hold; only for a failure of the library itself.
util::Result<CertificateReport> ReadCertificate(std::string_view keyPem, std::string_view certPem);

}  // namespace tovrik::services

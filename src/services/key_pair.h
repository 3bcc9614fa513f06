#pragma once

// Making the controller's key pair: a 4096-bit RSA key and a self-signed
// server certificate for it, both as PEM text. This is the only code that
// uses OpenSSL; it is built into the key module, which the tool loads only
// when it makes keys (tls_module.h).

#include <string.h>  // explicit_bzero

#include <string>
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

}  // namespace tovrik::services

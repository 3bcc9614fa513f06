/*
 * Parses a private key and a certificate from PEM text in memory and reports how they fit
 * together. ReadCertificate notes which of the two could be read, compares their public keys, and
 * takes the end of validity and the names from the certificate.
 */
#include <openssl/pem.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "services/key_pair.h"
#include "services/openssl_owned.h"

namespace tovrik::services {

namespace {

using namespace openssl;

// A passphrase prompt would wait on the terminal: a key with a passphrase
// is one this tool did not write.
int NoPassphrase(char*, int, int, void*) { return -1; }

// The BIO reads text in place without copying it, so text must outlive the BIO.
BioPtr MemoryBio(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Leaves out unchanged when the extension is absent; names that are neither IP addresses nor DNS
// names are skipped.
void ReadNames(X509* cert, CertificateNames& out) {
  GeneralNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    const bool ip = name->type == GEN_IPADD;
    if (!ip && name->type != GEN_DNS) continue;
    const ASN1_STRING* value = ip ? name->d.iPAddress : name->d.dNSName;
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
    (ip ? out.ipAddresses : out.dnsNames).push_back(std::move(text));
  }
}

}  // namespace

util::Result<CertificateReport> ReadCertificate(std::string_view keyPem, std::string_view certPem) {
  CertificateReport report;
  BioPtr keyBio = MemoryBio(keyPem);
  BioPtr certBio = MemoryBio(certPem);
  if (!keyBio || !certBio) return OpenSSLError("cannot hold the texts");
  PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr));
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, NoPassphrase, nullptr));
  // A failed parse leaves entries in OpenSSL's error queue, which a later error report could pick
  // up.
  ERR_clear_error();
  report.keyReadable = key != nullptr;
  report.certReadable = cert != nullptr;
  // Without a certificate the other fields keep their defaults; without a key, the validity and
  // names are still read.
  if (!cert) return report;
  const EVP_PKEY* pub = X509_get0_pubkey(cert.get());
  report.matchesKey = key && pub != nullptr && EVP_PKEY_eq(pub, key.get()) == 1;
  std::tm end{};
  // The broken-down time is UTC, hence timegm and not mktime.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &end) == 1) report.notAfter = timegm(&end);
  ReadNames(cert.get(), report.names);
  ERR_clear_error();
  return report;
}

}  // namespace tovrik::services

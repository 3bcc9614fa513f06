// A key module for end-to-end tests that need a key store, not a new key:
// every pair it makes is the prepared one (data/prepared.key, .crt, naming
// 127.0.0.1, ctl.example and tovrik), so a run takes milliseconds instead of
// seconds of RSA. It reads certificates as the real module does.

#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "services/key_pair.h"
#include "services/tls_module.h"

#define TOVRIK_EXPORT __attribute__((visibility("default")))

namespace {

std::string Prepared(const char* name) {
  std::ifstream in(std::string(TOVRIK_PREPARED_KEYS) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" {

TOVRIK_EXPORT extern const char tovrik_tls_module_version[];
const char tovrik_tls_module_version[] = TOVRIK_VERSION;

TOVRIK_EXPORT void tovrik_tls_make_key_pair(const tovrik::services::CertificateNames&,
                                            tovrik::util::Result<tovrik::services::KeyPair>& out) {
  tovrik::services::KeyPair pair;
  pair.key.text = Prepared("prepared.key");
  pair.certificate = Prepared("prepared.crt");
  if (pair.key.text.empty() || pair.certificate.empty()) {
    out = tovrik::util::Error("the prepared pair is missing");
    return;
  }
  out = std::move(pair);
}

TOVRIK_EXPORT void tovrik_tls_read_certificate(
    std::string_view keyPem, std::string_view certPem,
    tovrik::util::Result<tovrik::services::CertificateReport>& out) {
  out = tovrik::services::ReadCertificate(keyPem, certPem);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(tovrik_tls_make_key_pair), tovrik::services::TlsModuleEntry>);
static_assert(
    std::is_same_v<decltype(tovrik_tls_read_certificate), tovrik::services::TlsModuleReader>);

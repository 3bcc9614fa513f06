// The exported face of the key module (tls_module.h); built into the module
// only.

#include <type_traits>

#include "services/key_pair.h"
#include "services/tls_module.h"

#define TOVRIK_EXPORT __attribute__((visibility("default")))

extern "C" {

TOVRIK_EXPORT extern const char tovrik_tls_module_version[];
const char tovrik_tls_module_version[] = TOVRIK_VERSION;

TOVRIK_EXPORT void tovrik_tls_make_key_pair(const tovrik::services::CertificateNames& names,
                                            tovrik::util::Result<tovrik::services::KeyPair>& out) {
  out = tovrik::services::MakeKeyPair(names);
}

TOVRIK_EXPORT void tovrik_tls_read_certificate(
    std::string_view keyPem, std::string_view certPem,
    tovrik::util::Result<tovrik::services::CertificateReport>& out) {
  out = tovrik::services::ReadCertificate(keyPem, certPem);
}

}  // extern "C"

// The loader calls the entries through these types.
static_assert(std::is_same_v<decltype(tovrik_tls_make_key_pair), tovrik::services::TlsModuleEntry>);
static_assert(
    std::is_same_v<decltype(tovrik_tls_read_certificate), tovrik::services::TlsModuleReader>);

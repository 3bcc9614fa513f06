#pragma once

// The key module: a private shared library of the tool that holds the key
// pair code (key_pair.h) and links OpenSSL, loaded with dlopen only when keys
// are made, so that no other command pays for loading libcrypto.
//
// It is looked for next to the running binary (the build tree), then in the
// package's library folder: LIBDIR/tovrik/ beside the installed binary's
// BINDIR, then the configured LIBDIR/tovrik/. Each place is reached by a
// trusted walk (system/folder_trust.h); a file found there that another user
// could have written, or in a folder that another user could write, is
// refused. The file checked is the file loaded: it is opened once and loaded
// through its descriptor.

#include <string_view>

#include "services/key_pair.h"
#include "util/error.h"

namespace tovrik::services {

/// The file name of the key module.
inline constexpr char kTlsModuleName[] = "tovrik-tls.so";

/// What the module exports, with C names so that dlsym finds them: its
/// version, which must be the tool's, MakeKeyPair and ReadCertificate.
inline constexpr char kTlsModuleVersionSymbol[] = "tovrik_tls_module_version";
inline constexpr char kTlsModuleEntrySymbol[] = "tovrik_tls_make_key_pair";
inline constexpr char kTlsModuleReaderSymbol[] = "tovrik_tls_read_certificate";
extern "C" {
using TlsModuleEntry = void(const CertificateNames& names, util::Result<KeyPair>& out);
using TlsModuleReader = void(std::string_view keyPem, std::string_view certPem,
                             util::Result<CertificateReport>& out);
}

/// MakeKeyPair of the key module, which is loaded on the first call. A module
/// that is missing, refused or unusable fails with "failed to generate rsa
/// key: cannot load the key module: " and the reason.
util::Result<KeyPair> MakeKeyPairWithModule(const CertificateNames& names);

/// ReadCertificate of the key module. A module that cannot be loaded fails
/// with "cannot load the key module: " and the reason.
util::Result<CertificateReport> ReadCertificateWithModule(std::string_view keyPem,
                                                          std::string_view certPem);

}  // namespace tovrik::services

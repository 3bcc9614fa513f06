#pragma once

// The key module: a private shared library of the tool that holds the key
// pair code (key_pair.h) and links OpenSSL, loaded with dlopen only when keys
// are made, so that no other command pays for loading libcrypto.
//
// It is looked for next to the running binary (the build tree), then in the
// package's library folder: LIBDIR/tovrik/ beside the installed binary's
// BINDIR, then the configured LIBDIR/tovrik/. A file found there that
// another user could have written is refused.

#include "services/key_pair.h"
#include "util/error.h"

namespace tovrik::services {

/// The file name of the key module.
inline constexpr char kTlsModuleName[] = "tovrik-tls.so";

/// What the module exports, with C names so that dlsym finds them: its
/// version, which must be the tool's, and MakeKeyPair.
inline constexpr char kTlsModuleVersionSymbol[] = "tovrik_tls_module_version";
inline constexpr char kTlsModuleEntrySymbol[] = "tovrik_tls_make_key_pair";
extern "C" {
using TlsModuleEntry = void(const CertificateNames& names, util::Result<KeyPair>& out);
}

/// MakeKeyPair of the key module, which is loaded on the first call. A module
/// that is missing, refused or unusable fails with "failed to generate rsa
/// key: cannot load the key module: " and the reason.
util::Result<KeyPair> MakeKeyPairWithModule(const CertificateNames& names);

}  // namespace tovrik::services

#pragma once

#include <string>

#include "util/error.h"

namespace tovrik::config {
class TovrikYaml;
}

namespace tovrik::services {

/// The key store folder of conf: its system configuration folder, then
/// "tovrik/tls".
std::string KeyStoreFolder(const config::TovrikYaml& conf);

/// Creates the controller's TLS key store when the server's TLS switch is on
/// and the store is incomplete (or force is set). Gives whether new keys were
/// written.
util::Result<bool> TLS(bool force);

/// Generates a 4096-bit RSA key and a self-signed certificate and puts both
/// into the key store.
util::Status GenTLSKeys();

}  // namespace tovrik::services

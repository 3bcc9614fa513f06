#pragma once

// The controller's TLS key store: the folder SYSCONFDIR/tovrik/tls with
// tovrik.key (the private key, the running user's, mode 0600) and tovrik.crt
// (its certificate).
//
// The folder is reached by a trusted walk (system/folder_trust.h), and the
// folder itself may be written by root or the running user alone: a sticky
// bit, good enough for a folder on the way, does not do for the folder that
// holds the key. A store whose two names both exist as anything but a folder
// (a symbolic link too, also one that dangles) is complete and left alone,
// without being locked, as long as none of the names below is there; when
// both are regular files, the certificate is read (in the key module) and a
// warning tells the admin when it is not the key's, not PEM, expired or
// expiring within 30 days, or does not name the configured addresses and
// host name.
//
// A new pair is made under the lock file .tovrik.lock (mode 0600, held with
// flock, removed when the run ends; system/run_lock.h: a run that finds it
// held says so once and gives up after a bounded wait), in steps, each file
// written in full under a name of its own before it takes its place:
//   1. the key goes to .tovrik.key.part, is flushed and renamed
//      .tovrik.key.new; the folder is flushed;
//   2. the certificate likewise, by .tovrik.crt.part, to .tovrik.crt.new;
//      the folder is flushed;
//   3. .tovrik.key.new is renamed tovrik.key; the folder is flushed;
//   4. .tovrik.crt.new is renamed tovrik.crt; the folder is flushed.
// Every run that takes the lock first finishes or undoes what a run that
// ended early left:
//   - a .part file is removed;
//   - with .tovrik.key.new there, step 3 never happened: both .new files
//     are removed and the files in place stay as they were;
//   - with .tovrik.crt.new alone, step 3 happened: it is renamed
//     tovrik.crt when it is a regular file with one name, owned by the
//     running user, whose public key is that of tovrik.key; otherwise it is
//     removed and, unless tovrik.crt is the certificate of tovrik.key, a new
//     pair is made (a tovrik.crt of another key is removed first).
// A leftover lock file alone is taken and removed like any other.

#include <string>
#include <string_view>

#include "util/error.h"

namespace tovrik::config {
class TovrikYaml;
}

namespace tovrik::services {

/// The key store folder of conf: its system configuration folder, then
/// "tovrik/tls".
std::string KeyStoreFolder(const config::TovrikYaml& conf);

struct CertificateNames;
struct CertificateReport;
struct KeyPair;

/// What the key store asks of the key module, given as a value so that
/// tests can hand it prepared keys.
struct KeyMaker {
  util::Result<KeyPair> (*makePair)(const CertificateNames& names);
  util::Result<CertificateReport> (*readCertificate)(std::string_view keyPem,
                                                     std::string_view certPem);
};

/// The key module's (tls_module.h).
KeyMaker ModuleKeyMaker();

/// Creates the controller's TLS key store when the server's TLS switch is on
/// and the store is incomplete (or force is set). Gives whether new keys were
/// written.
util::Result<bool> TLS(bool force, const KeyMaker& maker = ModuleKeyMaker());

/// Generates a 4096-bit RSA key and a self-signed certificate and puts both
/// into the key store.
util::Status GenTLSKeys(const KeyMaker& maker = ModuleKeyMaker());

}  // namespace tovrik::services

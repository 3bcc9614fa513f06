// MakeKeyPair of a key module for end-to-end tests that need a key store, not
// a new key: every pair is the prepared one (data/prepared.key, .crt, naming
// 127.0.0.1, ctl.example and tovrik), so a run takes milliseconds instead of
// seconds of RSA. The module's other parts are the real ones.

#include <fstream>
#include <sstream>
#include <string>

#include "services/key_pair.h"

namespace tovrik::services {

namespace {

std::string Prepared(const char* name) {
  std::ifstream in(std::string(TOVRIK_PREPARED_KEYS) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

util::Result<KeyPair> MakeKeyPair(const CertificateNames&) {
  KeyPair pair;
  pair.key.text = Prepared("prepared.key");
  pair.certificate = Prepared("prepared.crt");
  if (pair.key.text.empty() || pair.certificate.empty()) {
    return util::Error("the prepared pair is missing");
  }
  return pair;
}

}  // namespace tovrik::services

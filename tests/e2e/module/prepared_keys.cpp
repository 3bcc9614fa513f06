// MakeKeyPair of a key module for end-to-end tests that need a key store, not
// a new key: every pair is a prepared one, so a run takes milliseconds
// instead of seconds of RSA. The pair is data/prepared.key and .crt, or the
// key file that PREPARED_PAIR names and the .crt file beside it; the
// committed pairs (prepared, second) both name 127.0.0.1, ctl.example and
// tovrik. The module's other parts are the real ones.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "services/key_pair.h"

namespace tovrik::services {

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

util::Result<KeyPair> MakeKeyPair(const CertificateNames&) {
  const char* chosen = std::getenv("PREPARED_PAIR");
  const std::string key = chosen != nullptr && *chosen != '\0'
                              ? std::string(chosen)
                              : std::string(TOVRIK_PREPARED_KEYS) + "/prepared.key";
  if (!key.ends_with(".key")) return util::Error("the prepared pair is not named by a .key file");
  KeyPair pair;
  pair.key.text = ReadText(key);
  pair.certificate = ReadText(key.substr(0, key.size() - 4) + ".crt");
  if (pair.key.text.empty() || pair.certificate.empty()) {
    return util::Error("the prepared pair is missing");
  }
  return pair;
}

}  // namespace tovrik::services

// One key store generated for the whole test run (a 4096-bit key takes a
// second or two) by the make_shared_key_store fixture, inspected field by
// field with the openssl command.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/key_store.h"
#include "support.h"
#include "tklog/tklog.h"

namespace tovrik::services {
namespace {

using testutil::ModeOf;
using testutil::ReadFile;
using testutil::RunCommand;

// The lines from the first line that starts with from (after indentation) up
// to, not including, the next one that starts with to, trailing blanks cut.
std::vector<std::string> Section(const std::string& text, const std::string& from,
                                 const std::string& to) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const std::string bare = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (!inside) {
      inside = bare.rfind(from, 0) == 0;
      continue;
    }
    if (bare.rfind(to, 0) == 0) break;
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  return lines;
}

// "notBefore=Dec 20 06:40:00 2025 GMT" and the like, as seconds since 1970.
std::time_t GmtTime(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm);
  EXPECT_NE(end, nullptr) << text;
  return timegm(&tm);
}

class CertificateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    logOut_ = ReadFile(Shared() + "/log.out");
    logErr_ = ReadFile(Shared() + "/log.err");
    std::istringstream(ReadFile(Shared() + "/times")) >> before_ >> after_;
  }

  void SetUp() override {
    ASSERT_NE(after_, 0) << "the shared key store is missing: run make_shared_key_store first";
  }

  static std::string Shared() { return TOVRIK_SHARED_KEY_STORE; }
  static std::string Store() { return Shared() + "/etc/tovrik/tls"; }
  static std::string KeyFile() { return Store() + "/tovrik.key"; }
  static std::string CertFile() { return Store() + "/tovrik.crt"; }

  static std::string X509(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"openssl", "x509", "-in", CertFile(), "-noout"};
    argv.insert(argv.end(), options.begin(), options.end());
    testutil::CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }

  static inline std::string logOut_;
  static inline std::string logErr_;
  static inline std::time_t before_ = 0;
  static inline std::time_t after_ = 0;
};

TEST_F(CertificateTest, WritesAPrivateKeyAndACertificate) {
  EXPECT_EQ(logErr_, "VERBOSE: Generating new x509 keys in " + Store() + "\n");
  EXPECT_EQ(logOut_, "INFO   : TLS keys generated in " + Store() + "\n");
  for (const std::string& folder : {Shared() + "/etc", Shared() + "/etc/tovrik", Store()}) {
    EXPECT_EQ(ModeOf(folder), 0755u) << folder;
  }
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(ModeOf(CertFile()), 0644u);

  // Nothing but the two files: no temporary file is left behind.
  EXPECT_EQ(testutil::Listing(Store()), "tovrik.crt\ntovrik.key\n");

  // One PEM block each, without headers.
  struct Case {
    std::string path;
    std::string type;
  };
  for (const Case& c : {Case{KeyFile(), "RSA PRIVATE KEY"}, Case{CertFile(), "CERTIFICATE"}}) {
    const std::string text = ReadFile(c.path);
    const std::string begin = "-----BEGIN " + c.type + "-----\n";
    const std::string end = "-----END " + c.type + "-----\n";
    EXPECT_EQ(text.rfind(begin, 0), 0u) << text;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    EXPECT_EQ(text.find("-----BEGIN", 1), std::string::npos) << text;
    EXPECT_EQ(text.find(':'), std::string::npos) << "PEM headers in " << c.path;
  }
}

TEST_F(CertificateTest, KeyIsPkcs1Rsa4096MatchingTheCertificate) {
  testutil::CommandResult text =
      RunCommand({"openssl", "rsa", "-in", KeyFile(), "-noout", "-text"});
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("Private-Key: (4096 bit, 2 primes)"), std::string::npos);
  EXPECT_NE(text.output.find("publicExponent: 65537 (0x10001)"), std::string::npos);

  // PKCS #1 RSAPrivateKey: one sequence of nine integers, no algorithm
  // identifier around it.
  testutil::CommandResult asn1 = RunCommand({"openssl", "asn1parse", "-in", KeyFile()});
  ASSERT_EQ(asn1.status, 0) << asn1.output;
  EXPECT_EQ(asn1.output.find("OBJECT"), std::string::npos) << asn1.output;
  std::size_t integers = 0;
  for (std::size_t at = asn1.output.find("d=1"); at != std::string::npos;
       at = asn1.output.find("d=1", at + 1)) {
    ++integers;
    EXPECT_EQ(asn1.output.find("prim: INTEGER", at), asn1.output.find("prim:", at));
  }
  EXPECT_EQ(integers, 9u) << asn1.output;

  // The certificate holds the public half and is signed by the private one.
  testutil::CommandResult certKey =
      RunCommand({"openssl", "x509", "-in", CertFile(), "-noout", "-pubkey"});
  testutil::CommandResult keyKey = RunCommand({"openssl", "pkey", "-in", KeyFile(), "-pubout"});
  ASSERT_EQ(certKey.status, 0) << certKey.output;
  ASSERT_EQ(keyKey.status, 0) << keyKey.output;
  EXPECT_EQ(certKey.output, keyKey.output);

  testutil::CommandResult verify =
      RunCommand({"openssl", "verify", "-purpose", "sslserver", "-CAfile", CertFile(), CertFile()});
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(verify.output, CertFile() + ": OK\n");
}

TEST_F(CertificateTest, CertificateFields) {
  const std::string text = X509({"-text"});
  for (const char* line :
       {"        Version: 3 (0x2)\n", "        Signature Algorithm: sha256WithRSAEncryption\n",
        "        Issuer: O = Tovrik, CN = Tovrik Server\n",
        "        Subject: O = Tovrik, CN = Tovrik Server\n",
        "                Public-Key: (4096 bit)\n", "                Exponent: 65537 (0x10001)\n",
        "    Signature Algorithm: sha256WithRSAEncryption\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
  }
  EXPECT_EQ(X509({"-nameopt", "RFC2253", "-subject"}), "subject=CN=Tovrik Server,O=Tovrik\n");

  // Exactly these extensions, in this order.
  const std::vector<std::string> expected = {
      "            X509v3 Key Usage: critical",
      "                Digital Signature, Key Encipherment",
      "            X509v3 Extended Key Usage:",
      "                TLS Web Server Authentication",
      "            X509v3 Basic Constraints: critical",
      "                CA:FALSE",
      "            X509v3 Subject Alternative Name:",
      "                IP Address:10.1.1.5, IP Address:FD00:0:0:0:0:0:0:5, "
      "DNS:ctl-1.example.test, DNS:tovrik",
  };
  EXPECT_EQ(Section(text, "X509v3 extensions:", "Signature Algorithm:"), expected);

  // Ten years from the moment of generation; a serial below 2^128.
  std::istringstream lines(X509({"-startdate", "-enddate", "-serial"}));
  std::string start, end, serial;
  std::getline(lines, start);
  std::getline(lines, end);
  std::getline(lines, serial);
  ASSERT_EQ(start.rfind("notBefore=", 0), 0u) << start;
  ASSERT_EQ(end.rfind("notAfter=", 0), 0u) << end;
  ASSERT_EQ(serial.rfind("serial=", 0), 0u) << serial;

  const std::time_t notBefore = GmtTime(start.substr(10));
  const std::time_t notAfter = GmtTime(end.substr(9));
  EXPECT_GE(notBefore, before_);
  EXPECT_LE(notBefore, after_);
  EXPECT_GE(notAfter - notBefore, 3650 * 86400);
  EXPECT_LE(notAfter - notBefore, 3650 * 86400 + 2);

  std::string hex = serial.substr(7);
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  EXPECT_LE(hex.size(), 32u) << serial;
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;
}

}  // namespace
}  // namespace tovrik::services

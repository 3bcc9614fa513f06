// The TLS key store made by "config --all", checked with the openssl tool.
// Each generation of a 4096-bit key takes a second or two: the first run
// here is the one run of the tool in a test run that makes a real pair; the
// runs after it, and the other tests, which are about the store, take
// prepared pairs (PreparedKeysBinary).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "controller_conf.h"
#include "harness.h"

namespace tovrik::e2e {
namespace {

const std::string kServerLine = "Enabling and restarting the Tovrik server\n";
const std::string kRuns = "restart tovrikd\nenable tovrikd\n";

// Runs the tool under a known file creation mask.
const std::vector<std::string> kUmask027 = {"bash", "-c", "umask 027; exec \"$@\"", "bash"};

class KeyStore : public testing::Test {
 protected:
  TempDir dir;
  // The trailing slash of the configured folder is cleaned away.
  std::string keystore = dir.file("etc/tovrik/tls");
  std::string key = keystore + "/tovrik.key";
  std::string cert = keystore + "/tovrik.crt";

  std::string WriteConf() {
    return dir.write("tovrik.conf", "fqdn: ctl.example\n" +
                                        ControllerConf(dir.file("etc/"),
                                                       "  tls: true\n  systemd name: tovrikd\n"));
  }

  // A new pair is the pair of preparedKey; a real one when it is empty.
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> wrapper = {},
                const std::string& preparedKey = kPreparedKey) {
    RunOptions opts;
    if (!preparedKey.empty()) HandOut(preparedKey, opts);
    opts.pathPrefix = FakeSystemctlDir();
    opts.env["FAKE_SYSTEMCTL_LOG"] = dir.file("systemctl.log");
    opts.wrapper = std::move(wrapper);
    std::vector<std::string> argv = {"--tovrikconf", WriteConf()};
    argv.insert(argv.end(), args.begin(), args.end());
    return preparedKey.empty() ? RunTovrik(argv, opts) : RunTovrikWithPreparedKeys(argv, opts);
  }

  std::string SystemctlLog() {
    std::string log = dir.read("systemctl.log");
    std::remove(dir.file("systemctl.log").c_str());
    return log;
  }

  // The certificate belongs to the key when their moduli agree.
  void ExpectMatchingPair() {
    std::string keyModulus = Openssl({"rsa", "-in", key, "-noout", "-modulus"});
    EXPECT_FALSE(keyModulus.empty());
    EXPECT_EQ(Openssl({"x509", "-in", cert, "-noout", "-modulus"}), keyModulus);
  }
};

TEST_F(KeyStore, GeneratedWhenMissingKeptWhenCompleteRenewedWhenPartial) {
  // Missing: directories, key and certificate are created, then the server
  // step runs.
  auto r = Run({"config", "--all"}, kUmask027, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys generated in " + keystore + "\n" + kServerLine);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SystemctlLog(), kRuns);
  for (const char* folder : {"etc", "etc/tovrik", "etc/tovrik/tls"}) {
    EXPECT_EQ(FileMode(dir.file(folder)), 0750) << folder;
  }
  EXPECT_EQ(FileMode(key), 0600);
  EXPECT_EQ(FileMode(cert), 0640);
  EXPECT_EQ(ListDir(keystore), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));

  std::string keyText = ReadFile(key);
  std::string certText = ReadFile(cert);
  EXPECT_EQ(keyText.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u) << keyText;
  EXPECT_EQ(certText.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u) << certText;
  EXPECT_EQ(Openssl({"rsa", "-in", key, "-noout", "-text"}).substr(0, 34),
            "Private-Key: (4096 bit, 2 primes)\n");
  std::string names = Openssl({"x509", "-in", cert, "-noout", "-subject", "-issuer", "-ext",
                               "subjectAltName", "-nameopt", "RFC2253"});
  EXPECT_NE(names.find("subject=CN=Tovrik Server,O=Tovrik\n"), std::string::npos) << names;
  EXPECT_NE(names.find("issuer=CN=Tovrik Server,O=Tovrik\n"), std::string::npos) << names;
  EXPECT_NE(names.find("DNS:ctl.example, DNS:tovrik"), std::string::npos) << names;
  EXPECT_NE(names.find("IP Address:127.0.0.1"), std::string::npos) << names;
  ExpectMatchingPair();

  // Complete: nothing is touched, whatever the files hold.
  AgeFile(key);
  AgeFile(cert);
  long long keyTime = MtimeNs(key);
  long long certTime = MtimeNs(cert);
  // Both files are checked, after the configuration is read.
  const std::string checks = "DEBUG  : Checking if path exists as a file: " + key +
                             "\nDEBUG  : Checking if path exists as a file: " + cert + "\n";
  r = Run({"-d", "config", "-a"}, kUmask027);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "INFO   : TLS keys already exist in " + keystore + "\nINFO   : " + kServerLine);
  EXPECT_NE(r.err.find("DEBUG  : Reading tovrik.conf from: " + dir.file("tovrik.conf") + "\n" +
                       checks + "DEBUG  : Setting up Systemd service: tovrikd\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(SystemctlLog(), kRuns);
  EXPECT_EQ(ReadFile(key), keyText);
  EXPECT_EQ(ReadFile(cert), certText);
  EXPECT_EQ(MtimeNs(key), keyTime);
  EXPECT_EQ(MtimeNs(cert), certTime);

  // Partial: both files are made anew. A key file that others may read is
  // not kept so: the new key is readable by its owner alone.
  ASSERT_EQ(std::remove(cert.c_str()), 0);
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  r = Run({"-v", "config", "--all"}, kUmask027, kSecondPreparedKey);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "INFO   : TLS keys generated in " + keystore + "\nINFO   : " + kServerLine);
  EXPECT_EQ(r.err, "VERBOSE: Generating new x509 keys in " + keystore + "\n");
  EXPECT_EQ(SystemctlLog(), kRuns);
  EXPECT_NE(ReadFile(key), keyText);
  EXPECT_EQ(ReadFile(key), ReadFile(kSecondPreparedKey));
  EXPECT_EQ(FileMode(key), 0600);
  EXPECT_EQ(FileMode(cert), 0640);
  EXPECT_EQ(ListDir(keystore), (std::vector<std::string>{"tovrik.crt", "tovrik.key"}));
  ExpectMatchingPair();

  // Partial the other way: the checks come before the new pair.
  ASSERT_EQ(std::remove(key.c_str()), 0);
  r = Run({"-d", "config", "--all"}, kUmask027, kSecondPreparedKey);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("DEBUG  : Reading tovrik.conf from: " + dir.file("tovrik.conf") + "\n" +
                       checks + "VERBOSE: Generating new x509 keys in " + keystore + "\n"),
            std::string::npos)
      << r.err;
}

// A complete store is kept, but a certificate that no longer fits is told
// of, one line for each finding, each with the way to renew it.
struct HealthCase {
  const char* name;
  const char* days;  // valid for, from now (negative: expired)
  const char* names;
  bool otherKey;                      // signed for another key
  bool garbage;                       // no certificate at all
  std::vector<std::string> warnings;  // each after "WARN   : certificate CERT "
};

void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.name; }

class CertificateHealth : public KeyStore, public testing::WithParamInterface<HealthCase> {};

TEST_P(CertificateHealth, IsWarnedAboutOnceEach) {
  const HealthCase& c = GetParam();
  std::filesystem::create_directories(keystore);
  const std::string signer = c.otherKey ? dir.file("other.key") : key;
  Openssl({"genrsa", "-out", key, "2048"});
  if (c.otherKey) Openssl({"genrsa", "-out", signer, "2048"});
  Openssl({"req", "-new", "-key", signer, "-subj", "/CN=Tovrik Server", "-out", dir.file("csr")});
  dir.write("ext", std::string("subjectAltName=") + c.names + "\n");
  Openssl({"x509", "-req", "-in", dir.file("csr"), "-signkey", signer, "-days", c.days, "-extfile",
           dir.file("ext"), "-out", cert});
  if (c.garbage) dir.write("etc/tovrik/tls/tovrik.crt", "garbage\n");
  const std::string certText = ReadFile(cert);

  auto r = Run({"config", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TLS keys already exist in " + keystore + "\n" + kServerLine);
  // Dates are shown as the certificate has them.
  std::string err = r.err;
  for (std::size_t at = err.find(" on 20"); at != std::string::npos; at = err.find(" on 20", at)) {
    err.replace(at + 4, 10, "DATE");
  }
  std::string want;
  for (std::string w : c.warnings) {
    if (w == "OTHER KEY") w = "is not that of the key " + key;
    want += "WARN   : certificate " + cert + " " + w +
            "; to renew it, remove both files and run \"tovrik config --all\"\n";
  }
  EXPECT_EQ(err, want);
  EXPECT_EQ(ReadFile(cert), certText);
  EXPECT_EQ(SystemctlLog(), kRuns);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, CertificateHealth,
    testing::Values(
        HealthCase{"Fits", "365", "IP:127.0.0.1,DNS:ctl.example,DNS:tovrik", false, false, {}},
        HealthCase{
            "OfAnotherKey", "365", "IP:127.0.0.1,DNS:ctl.example", true, false, {"OTHER KEY"}},
        HealthCase{
            "Expired", "-1", "IP:127.0.0.1,DNS:ctl.example", false, false, {"expired on DATE"}},
        HealthCase{"ExpiresSoon",
                   "10",
                   "IP:127.0.0.1,DNS:CTL.example",
                   false,
                   false,
                   {"expires on DATE, within 30 days"}},
        HealthCase{"OtherNames",
                   "365",
                   "IP:10.9.9.9,DNS:other.example",
                   false,
                   false,
                   {"does not name the configured ipaddr 127.0.0.1",
                    "does not name the configured fqdn ctl.example"}},
        HealthCase{"NotPem", "365", "DNS:tovrik", false, true, {"cannot be read as PEM"}}),
    [](const testing::TestParamInfo<HealthCase>& p) { return p.param.name; });

TEST_F(KeyStore, DirectoryInPlaceOfTheKeyFileFailsBeforeTheServerStep) {
  ASSERT_EQ(mkdir(dir.file("etc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("etc/tovrik").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(keystore.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(key.c_str(), 0755), 0);
  auto r = Run({"config", "--all"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ERROR: failed to open key file for writing: open " + key + ": is a directory\n");
  EXPECT_EQ(SystemctlLog(), "");
  EXPECT_EQ(ListDir(keystore), std::vector<std::string>{"tovrik.key"});
}

TEST_F(KeyStore, FailedWriteLeavesThePreviousFilesAsTheyWere) {
  // The store is partial, so a new pair is made; the file size limit stops
  // the key file (the prepared key takes more than 1600 bytes) while it is
  // written.
  ASSERT_EQ(mkdir(dir.file("etc").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("etc/tovrik").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(keystore.c_str(), 0755), 0);
  const std::string previous = "previous key, kept byte for byte\n";
  dir.write("etc/tovrik/tls/tovrik.key", previous);

  auto r = Run({"config", "--all"}, {"prlimit", "--fsize=1000", "--"});
  EXPECT_EQ(r.status, 255) << "128 + N means death by signal N";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: failed to write data to key file: write " + key + ": file too large\n");
  EXPECT_EQ(ReadFile(key), previous);
  EXPECT_EQ(ListDir(keystore), std::vector<std::string>{"tovrik.key"});
  EXPECT_EQ(SystemctlLog(), "");
}

}  // namespace
}  // namespace tovrik::e2e

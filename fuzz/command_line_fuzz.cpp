// Runs arbitrary command lines through the whole command tree: lookup, option
// parsing, help pages, completion requests, the pre-run step and the run
// functions. The input is the argument vector, words separated by NUL bytes.
//
// Nothing may leave a scratch folder made for the run, and no process may
// start:
//   - the configuration file is always a file of the scratch folder, written
//     afresh before each input: TOVRIK_CONF names it, and the pre-run step is
//     wrapped so that whatever --tovrikconf said, that file is read;
//   - the cache that "clean" empties is moved into the scratch folder;
//   - that file switches TLS off and names no server unit, so "config --all"
//     makes no key and never runs systemctl; it leaves the address out, so
//     autodetection (a UDP socket that sends nothing) and the write-back of
//     "config" run, onto the scratch file;
//   - before any run function the record is checked for both, and for the
//     path it was read from; a miss aborts;
//   - help pages, scripts and log lines go to /dev/null: standard output is
//     pointed there while a command line runs, the logger's streams always.
//     Standard error stays, for the sanitizers' reports.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/execute.h"
#include "commands/root.h"
#include "config/configuration.h"
#include "tklog/tklog.h"
#include "util/write_all.h"

namespace {

namespace tc = tovrik::config;

// More words than any command line of the tool needs.
constexpr std::size_t kMaxWords = 64;

constexpr std::string_view kConf =
    "ipaddr6: fd00::5\n"
    "prefixlen6: \"64\"\n"
    "tovrik:\n"
    "  tls: false\n"
    "dhcp:\n"
    "  enabled: true\n";

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "command_line_fuzz: %s\n", why);
  std::abort();
}

class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/command_line_fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch folder");
    dir_ = pattern;
    conf_ = dir_ + "/tovrik.conf";
    devNull_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull_ < 0) Fail("cannot open /dev/null");
    if (::setenv("TOVRIK_CONF", conf_.c_str(), 1) != 0) Fail("cannot set TOVRIK_CONF");
    tovrik::tklog::SetStreams(devNull_, devNull_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& conf() const { return conf_; }
  int devNull() const { return devNull_; }

  // Gives the scratch folder its configuration file and nothing else.
  void Reset() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
    const int fd = ::open(conf_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot write the scratch configuration");
    const bool written = tovrik::util::WriteAll(fd, kConf);
    ::close(fd);
    if (!written) Fail("cannot write the scratch configuration");
  }

 private:
  std::string dir_;
  std::string conf_;
  int devNull_ = -1;
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

// Points standard output at /dev/null while it lives.
class QuietStdout {
 public:
  explicit QuietStdout(int devNull) : saved_(::dup(STDOUT_FILENO)) {
    if (saved_ < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) Fail("cannot quieten standard output");
  }
  ~QuietStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// Before any run function: the record came from the scratch file or from the
// defaults alone, and can make no key and start no unit.
void CheckRecord(const Scratch& scratch) {
  const tc::TovrikYaml& conf = *tc::Get();
  if (conf.InitializedFromFile() && conf.GetTovrikConf() != scratch.conf()) {
    Fail("a file outside the scratch folder was read");
  }
  if (conf.Tovrik && (conf.Tovrik->TLSEnabled() || !conf.Tovrik->SystemdName.empty())) {
    Fail("the record could make keys or start systemctl");
  }
}

// The cache that clean empties is one of the scratch folder: the defaults of
// a build with the host's folders (a package build) name the host's cache.
void MoveCacheIntoScratch(const Scratch& scratch) {
  tc::TovrikYaml& conf = *tc::Get();
  if (conf.Paths) conf.Paths->Cachedir = scratch.dir() + "/cache";
}

// No input, no words; otherwise each NUL byte ends a word and begins another.
std::vector<std::string> Words(std::string_view data) {
  std::vector<std::string> words;
  if (data.empty()) return words;
  while (words.size() < kMaxWords) {
    const std::size_t end = data.find('\0');
    words.emplace_back(data.substr(0, end));
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = TheScratch();
  scratch.Reset();
  // A fresh process: an unread record, the default path, the default level.
  tc::New();
  tc::ConfigFile = "/etc/tovrik/tovrik.conf";
  tovrik::tklog::SetLogLevel(tovrik::tklog::INFO);

  const std::vector<std::string> words =
      Words(std::string_view(reinterpret_cast<const char*>(data), size));
  tovrik::commands::GlobalOptions options;
  const std::unique_ptr<tovrik::cli::Command> root = tovrik::commands::RootCommand(options);
  root->SetOutput(scratch.devNull());
  tovrik::cli::RunFunc preRun = std::move(root->persistentPreRun);
  root->persistentPreRun = [&](tovrik::cli::Command& cmd, const tovrik::cli::Args& args) {
    options.tovrikConf = scratch.conf();
    tovrik::util::Status status = preRun(cmd, args);
    MoveCacheIntoScratch(scratch);
    CheckRecord(scratch);
    return status;
  };
  const QuietStdout quiet(scratch.devNull());
  const tovrik::util::Status status = tovrik::cli::Execute(*root, words);
  if (!status.ok() && status.error().message().empty()) Fail("a failure gave no message");
  return 0;
}

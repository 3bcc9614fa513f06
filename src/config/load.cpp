#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "config/configuration.h"
#include "config/decode.h"
#include "config/defaults.h"
#include "config/empty_values.h"
#include "config/no_throw.h"
#include "tklog/tklog.h"
#include "yaml/reader.h"

namespace tovrik::config {

std::string ConfigFile = "/etc/tovrik/tovrik.conf";

namespace {

TovrikYaml cachedConf;

util::Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::Error::System("open", path, errno);
  // Closed also when a buffer cannot grow.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > yaml::kMaxInput) return yaml::TooLarge(size);
    data.reserve(static_cast<std::size_t>(size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::Error::System("read", path, errno);
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // A file that grows while read, or no regular file, is cut off here.
    if (data.size() > yaml::kMaxInput) return yaml::TooLarge(data.size());
  }
  return data;
}

}  // namespace

TovrikYaml* New() {
  cachedConf = TovrikYaml();
  cachedConf.Tovrik.emplace();
  cachedConf.DNSMASQ.emplace();
  cachedConf.Paths.emplace();
  cachedConf.DHCP.emplace();
  cachedConf.TFTP.emplace();
  cachedConf.NFS.emplace();
  cachedConf.SSH.emplace();
  cachedConf.API.emplace();
  util::Status st = NoThrow([] { return ApplyDefaults(cachedConf); },
                            [] { return util::Error(std::string(yaml::kOutOfMemory)); });
  if (!st.ok()) {
    // Only the records' own default texts, or running out of memory, get here.
    tklog::Error("{}", st.error().message());
    std::abort();
  }
  return &cachedConf;
}

TovrikYaml* Get() {
  if (cachedConf.IsEmpty()) return New();
  return &cachedConf;
}

bool TovrikYaml::IsEmpty() const {
  bool empty = tovrikconf_.empty() && !autodetected_;
  ForEachField<TovrikYaml>(
      [&](const auto& field) { empty = empty && IsEmptyValue(field.of(*this)); });
  return empty;
}

util::Status TovrikYaml::Read(const std::string& confFileName, bool autodetect) {
  tklog::Debug("Reading tovrik.conf from: {}", confFileName);
  tovrikconf_ = confFileName;
  util::Result<std::string> data =
      NoThrow([&] { return ReadWholeFile(confFileName); },
              [&] { return util::Error::System("read", confFileName, ENOMEM); });
  if (!data.ok()) return data.error();
  return NoThrow([&] { return parse(*data, autodetect, &*data); },
                 [] { return util::Error(std::string(yaml::kOutOfMemory)); });
}

util::Status TovrikYaml::Parse(std::string_view data, bool autodetect) {
  return NoThrow([&] { return parse(data, autodetect); },
                 [] { return util::Error(std::string(yaml::kOutOfMemory)); });
}

util::Status TovrikYaml::parse(std::string_view data, bool autodetect, std::string* release) {
  // The file's iPXE table replaces the defaults whole; they come back only
  // when the file leaves the table empty.
  std::map<std::string, std::string> defIpxe;
  if (TFTP) defIpxe = std::exchange(TFTP->IpxeBinaries, {});

  util::Result<yaml::Document> doc = yaml::Read(data);
  if (!doc.ok()) return doc.error();
  // The tree holds all it needs: the file's text goes before the record fills.
  if (release != nullptr) std::string().swap(*release);
  if (doc->HasRoot()) {
    if (util::Status st = Decoder(*doc, MatchFields::kByKey).Decode(doc->Root(), *this); !st.ok()) {
      return st;
    }
  }

  if (TFTP && TFTP->IpxeBinaries.empty()) TFTP->IpxeBinaries = std::move(defIpxe);
  completeNetwork(autodetect);
  return {};
}

}  // namespace tovrik::config

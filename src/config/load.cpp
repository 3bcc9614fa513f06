#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "config/configuration.h"
#include "config/decode.h"
#include "config/defaults.h"
#include "config/empty_values.h"
#include "config/event_decode.h"
#include "config/host_network.h"
#include "config/no_throw.h"
#include "config/paths_section.h"
#include "config/source_file.h"
#include "system/folder_trust.h"
#include "system/retry.h"
#include "system/staged_file.h"
#include "tklog/tklog.h"
#include "util/huge_pages.h"
#include "util/paths.h"
#include "util/quote.h"
#include "yaml/reader.h"

namespace tovrik::config {

std::string ConfigFile = "/etc/tovrik/tovrik.conf";

namespace {

TovrikYaml cachedConf;

// What is read from anything but a regular file of known size (a pipe, a
// device, a file of /proc that reports no size) is cut off at this size, far
// above any real configuration.
constexpr std::size_t kMaxStreamInput = std::size_t{64} << 20;

// Opens the file at path and reads it whole into data; source keeps the
// open file and, for a regular file, the folder and name it was found by.
// The open does not wait: a pipe that no one writes to reads as empty, and
// a terminal does not become the tool's own.
util::Status ReadWholeFile(const std::string& path, SourceFile& source, std::string& data) {
  source.fd = system::Fd(system::Retry(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!source.fd.valid()) return util::Error::System("open", path, errno);
  const int fd = source.fd.get();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return util::Error::System("fcntl", path, errno);
  std::size_t limit = kMaxStreamInput;
  if (::fstat(fd, &source.st) == 0 && S_ISREG(source.st.st_mode) && source.st.st_size > 0) {
    limit = yaml::kMaxInput;
    const auto size = static_cast<std::uint64_t>(source.st.st_size);
    if (size > limit) return yaml::TooLarge(size);
    data.reserve(static_cast<std::size_t>(size));
    util::AdviseHugePages(data.data(), data.capacity());
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = system::Retry([&] { return ::read(fd, buf, sizeof buf); });
    if (n < 0) return util::Error::System("read", path, errno);
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // A file that grows while read, or no regular file, is cut off here.
    if (data.size() > limit) return yaml::TooLarge(data.size());
  }
  return util::Ok();
}

// Finds the folder and name by which a regular file was read, for the
// write-back. Links on the way are followed whoever owns them, as the read
// followed them, but a folder or link that others could steer (a link at the
// last name too) is noted. A rewrite in place that was cut short is finished
// (changed: the file's content changed, read it again).
util::Status Locate(const std::string& path, SourceFile& source, bool& changed) {
  changed = false;
  if (!S_ISREG(source.st.st_mode)) return util::Ok();
  util::Result<system::FolderAndName> at =
      system::OpenParentTrusted(path, false, {.distrust = &source.distrust});
  if (!at.ok()) return util::Ok();
  struct stat st {};
  if (::fstatat(at->folder.fd.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return util::Ok();
  source.wasLink = S_ISLNK(st.st_mode);
  if (const std::string why = system::DistrustLink(st); source.wasLink && !why.empty()) {
    if (source.distrust.empty())
      source.distrust = "unsafe link " + util::Printable(path) + ": " + why;
  }
  if (::fstatat(at->folder.fd.get(), at->name.c_str(), &st, 0) != 0) return util::Ok();
  if (st.st_dev != source.st.st_dev || st.st_ino != source.st.st_ino) return util::Ok();
  source.folder = std::move(at->folder);
  source.name = std::move(at->name);
  source.located = true;
  if (!source.distrust.empty()) return util::Ok();  // nothing there is written
  int folder = source.folder.fd.get();
  std::string name = source.name;
  util::Result<system::FolderAndName> target = system::FolderAndName{};
  if (source.wasLink) {
    target = system::OpenParentTrusted(path, true);
    if (!target.ok()) return util::Ok();
    folder = target->folder.fd.get();
    name = target->name;
  }
  util::Result<bool> finished = system::FinishRewrite(folder, name, path, source.st);
  if (!finished.ok()) return finished.error();
  changed = *finished;
  return util::Ok();
}

// Why others could have written the file read itself, or empty.
std::string UnsafeFile(const std::string& path, const SourceFile& source) {
  const std::string why = system::DistrustFile(source.st);
  if (why.empty()) return why;
  return fmt::format("other users can write the configuration file: unsafe file {}: {}",
                     util::Printable(path), why);
}

}  // namespace

std::string TovrikYaml::Untrusted() const {
  const SourceFile* source = source_.get();
  if (source == nullptr) return {};
  if (std::string why = UnsafeFile(tovrikconf_, *source); !why.empty()) return why;
  if (!source->distrust.empty())
    return "other users can replace the configuration file: " + source->distrust;
  return {};
}

namespace {

// Only the records' own default texts, or running out of memory, fail here.
template <typename Apply>
void ApplyOrStop(Apply&& apply) {
  util::Status st = NoThrow(std::forward<Apply>(apply),
                            [] { return util::Error(std::string(yaml::kOutOfMemory)); });
  if (!st.ok()) {
    tklog::Error("{}", st.error().message());
    std::abort();
  }
}

TovrikYaml* Build(DeferredDefaults* deferred) {
  cachedConf = TovrikYaml();
  // Every section is there for the defaults to fill.
  for (const Field& field : kRecordType<TovrikYaml>.fields) {
    if (field.kind == FieldKind::kSection) field.section->emplace(field.in(&cachedConf));
  }
  ApplyOrStop([&] { return ApplyDefaults(kRecordType<TovrikYaml>, &cachedConf, deferred); });
  return &cachedConf;
}

}  // namespace

TovrikYaml* New() { return Build(nullptr); }

TovrikYaml* Get() {
  if (cachedConf.IsEmpty()) return New();
  return &cachedConf;
}

TovrikYaml* GetForRead() {
  if (!cachedConf.IsEmpty()) return &cachedConf;
  DeferredDefaults deferred;
  TovrikYaml* conf = Build(&deferred);
  conf->deferred_.fields = std::move(deferred);
  return conf;
}

void TovrikYaml::applyDeferredDefaults() {
  if (deferred_.fields.empty()) return;
  const DeferredDefaults deferred = std::exchange(deferred_.fields, {});
  ApplyOrStop([&] { return ApplyDeferredDefaults(kRecordType<TovrikYaml>, this, deferred); });
}

bool TovrikYaml::IsEmpty() const {
  return tovrikconf_.empty() && !autodetected_ && IsEmptyRecord(kRecordType<TovrikYaml>, this);
}

util::Status TovrikYaml::Read(const std::string& confFileName, bool autodetect) {
  util::Status st = readFile(confFileName, autodetect);
  applyDeferredDefaults();
  return st;
}

util::Status TovrikYaml::readFile(const std::string& confFileName, bool autodetect) {
  tklog::Debug("Reading tovrik.conf from: {}", util::Printable(confFileName));
  tovrikconf_ = confFileName;
  source_ = SourceHold();
  std::unique_ptr<SourceFile> source;
  std::string data;
  // Read again once a rewrite that was cut short has been finished.
  bool changed = true;
  for (int round = 0; changed && round < 2; ++round) {
    source = std::make_unique<SourceFile>();
    data.clear();
    util::Status read = NoThrow([&] { return ReadWholeFile(confFileName, *source, data); },
                                [&] { return util::Error::System("read", confFileName, ENOMEM); });
    if (!read.ok()) return read;
    if (util::Status st = Locate(confFileName, *source, changed); !st.ok()) return st;
  }
  if (std::string why = UnsafeFile(confFileName, *source); !why.empty()) {
    tklog::Warn("{}", why);
  }
  source_ = SourceHold(source.release());
  return NoThrow([&] { return parseMayThrow(data, autodetect, &data); },
                 [] { return util::Error(std::string(yaml::kOutOfMemory)); });
}

util::Status TovrikYaml::Parse(std::string_view data, bool autodetect) {
  util::Status st = NoThrow([&] { return parseMayThrow(data, autodetect); },
                            [] { return util::Error(std::string(yaml::kOutOfMemory)); });
  applyDeferredDefaults();
  return st;
}

util::Status TovrikYaml::decodeMayThrow(std::string_view data, std::string* release) {
  // A file of the record's own keys in plain forms is decoded straight from
  // the parser's events. Any other, and any failure, is read into a tree
  // first, onto the record as it was: the tree finds and reports every
  // failure, in the order of the file.
  const bool deferred = !deferred_.fields.empty();
  if (TovrikYaml direct = *this;
      DecodeFromEvents(data, kRecordType<TovrikYaml>, &direct, &direct.unknownKeys_.keys,
                       deferred ? &direct.deferred_.fields : nullptr)) {
    *this = std::move(direct);
    if (release != nullptr) std::string().swap(*release);
    return util::Ok();
  }
  util::Result<yaml::Document> doc = yaml::Read(data);
  if (!doc.ok()) return doc.error();
  // The tree holds all it needs: the file's text goes before the record fills.
  if (release != nullptr) std::string().swap(*release);
  if (!doc->HasRoot()) return util::Ok();
  Decoder decoder(*doc, MatchFields::kByKey, &unknownKeys_.keys);
  // The record fills as the tree empties: the two need not be whole at once.
  decoder.ReleaseAsDecoded(*doc);
  if (deferred) decoder.NoteGivenLists(deferred_.fields);
  return decoder.Decode(doc->Root(), *this);
}

util::Status TovrikYaml::parseMayThrow(std::string_view data, bool autodetect,
                                       std::string* release) {
  parsedLength_.bytes = data.size();
  // The file's iPXE table replaces the defaults whole; they come back only
  // when the file leaves the table empty (when they wait for the file, they
  // come then).
  TextTable defIpxe;
  if (TFTP) defIpxe = std::exchange(TFTP->IpxeBinaries, {});

  if (util::Status st = decodeMayThrow(data, release); !st.ok()) {
    // A failure leaves the record as far as it was decoded: the iPXE
    // defaults are not put back.
    deferred_.fields.DropMappings();
    return st;
  }
  if (TFTP && TFTP->IpxeBinaries.empty()) TFTP->IpxeBinaries = std::move(defIpxe);
  if (autodetect) {
    const HostNetwork host = ThisHost();
    CompleteNetwork(&host);
  } else {
    CompleteNetwork(nullptr);
  }
  return util::Ok();
}

}  // namespace tovrik::config

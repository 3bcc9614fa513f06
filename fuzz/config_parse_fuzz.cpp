// Parses arbitrary bytes as the configuration file onto a freshly built
// record, with autodetection off. Any input must end in success or in an
// error that says what went wrong. A record that was read must be written,
// and its text must read back onto an empty record into the same text. A
// text decoded straight from the parser's events must decode through the
// tree without failure into the same record. Read onto a record that left
// the defaults of its lists and mappings to the text, it must end as read
// onto the defaults, failure and all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/decode.h"
#include "config/event_decode.h"
#include "util/error.h"
#include "yaml/reader.h"

namespace {

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "config_parse_fuzz: %s\n", why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovrik::config::TovrikYaml;
  TovrikYaml* conf = tovrik::config::New();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    // Both ways onto the defaults, and onto them without their iPXE table, as
    // the file's table is read.
    for (bool ipxe : {true, false}) {
      const auto& type = tovrik::config::kRecordType<TovrikYaml>;
      TovrikYaml direct = *conf;
      if (!ipxe) direct.TFTP->IpxeBinaries.clear();
      TovrikYaml tree = direct;
      std::vector<tovrik::config::UnknownKey> directUnknown;
      std::vector<tovrik::config::UnknownKey> treeUnknown;
      if (!tovrik::config::DecodeFromEvents(text, type, &direct, &directUnknown)) continue;
      auto doc = tovrik::yaml::Read(text);
      if (!doc.ok()) Fail("a text decoded from its events fails to read into a tree");
      if (doc->HasRoot()) {
        tovrik::config::Decoder decoder(*doc, tovrik::config::MatchFields::kByKey, &treeUnknown);
        if (!decoder.DecodeRecord(doc->Root(), type, &tree).ok()) {
          Fail("a text decoded from its events fails to decode from its tree");
        }
      }
      if (!(direct == tree))
        Fail("a text decodes into one record from its events, another from its tree");
      if (directUnknown != treeUnknown) Fail("the two decodings note different unknown keys");
    }
  }
  const tovrik::util::Status st = conf->Parse(text, false);
  {
    const TovrikYaml eager = *conf;
    *conf = TovrikYaml();
    TovrikYaml* later = tovrik::config::GetForRead();
    const tovrik::util::Status laterSt = later->Parse(text, false);
    if (laterSt.ok() != st.ok() || (!st.ok() && laterSt.error().message() != st.error().message()))
      Fail("a text read after GetForRead ends otherwise than read onto the defaults");
    if (!(*later == eager)) Fail("a text read after GetForRead gives another record");
  }
  if (!st.ok()) {
    if (st.error().message().empty()) Fail("a failed read gave no message");
    return 0;
  }
  auto first = conf->Dump();
  if (!first.ok()) Fail("a record that was read cannot be written");
  TovrikYaml back;
  if (!back.Parse(*first, false).ok()) Fail("a written record does not read back");
  auto second = back.Dump();
  if (!second.ok()) Fail("a record read back cannot be written");
  if (*second != *first) Fail("a written record reads back into another text");
  return 0;
}

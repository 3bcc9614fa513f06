// Parses arbitrary bytes as the configuration file onto a freshly built
// record, with autodetection off. Any input must end in success or in an
// error that says what went wrong. A record that was read must be written,
// and its text must read back onto an empty record into the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/configuration.h"
#include "util/error.h"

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
  const tovrik::util::Status st = conf->Parse(text, false);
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

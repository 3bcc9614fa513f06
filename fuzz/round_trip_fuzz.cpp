// Dumping and loading keep a record: for any text the loader accepts, the
// record it gives, dumped and loaded onto a fresh default record, is the same
// record again, and dumping that one gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "util/error.h"

namespace {

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "round_trip_fuzz: %s\n", why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tc = tovrik::config;
  tc::TovrikYaml* loaded = tc::New();
  if (!loaded->Parse(std::string_view(reinterpret_cast<const char*>(data), size), false).ok()) {
    return 0;
  }
  const tc::TovrikYaml first = *loaded;
  const tovrik::util::Result<std::string> text = first.Dump();
  if (!text.ok()) Fail("a record that was read cannot be written");

  tc::TovrikYaml* again = tc::New();
  if (!again->Parse(*text, false).ok()) Fail("a written record does not read back");
  if (!(*again == first)) Fail("a written record reads back into another record");
  const tovrik::util::Result<std::string> second = again->Dump();
  if (!second.ok()) Fail("a record read back cannot be written");
  if (*second != *text) Fail("a record read back is written as another text");
  return 0;
}

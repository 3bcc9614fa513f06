// Parses arbitrary bytes as the configuration file onto a freshly built
// record, with autodetection off. Any input must end in success or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovrik::config::TovrikYaml* conf = tovrik::config::New();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)conf->Parse(text, false);
  return 0;
}

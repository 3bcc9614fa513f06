#include "config/defaults.h"

namespace tovrik::config::defaults_detail {

util::Status SetDefault(std::string& v, std::string_view text) {
  v.assign(text);
  return {};
}

util::Status SetDefault(std::int64_t& v, std::string_view text) {
  if (ParseInteger(text, v) != IntegerParse::kOk) {
    return util::Error(fmt::format("cannot read \"{}\" as an integer", text));
  }
  return {};
}

util::Status SetDefault(std::optional<bool>& v, std::string_view text) {
  if (text != "true" && text != "false") {
    return util::Error(fmt::format("cannot read \"{}\" as a switch (true or false)", text));
  }
  v = text == "true";
  return {};
}

}  // namespace tovrik::config::defaults_detail

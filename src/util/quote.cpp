#include "util/quote.h"

#include <fmt/core.h>

#include <cstdint>

#include "util/utf8.h"

namespace tovrik::util {
namespace {

// Characters that print as nothing visible or move the cursor: controls,
// spaces other than the blank, line and paragraph separators, format
// characters, private use and non-characters.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r < 0x7f) return true;
  if (r < 0xa1) return false;  // C1 controls and the no-break space
  if (r == 0xad) return false;
  if (r >= 0x600 && r <= 0x605) return false;
  if (r == 0x61c || r == 0x6dd || r == 0x70f || r == 0x1680 || r == 0x180e) return false;
  if (r >= 0x2000 && r <= 0x200f) return false;
  if (r >= 0x2028 && r <= 0x202f) return false;
  if (r >= 0x205f && r <= 0x206f) return false;
  if (r == 0x3000 || r == 0xfeff) return false;
  if (r >= 0xd800 && r <= 0xf8ff) return false;  // surrogates and private use
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  if ((r & 0xfffe) == 0xfffe) return false;
  if (r >= 0xf0000) return false;
  return true;
}

}  // namespace

void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  const auto n = static_cast<std::uint32_t>(r);
  if (r < 0x20 || r == 0x7f) {
    out += fmt::format("\\x{:02x}", n);
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", n);
  } else {
    out += fmt::format("\\U{:08x}", n);
  }
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    const std::size_t len = DecodeUtf8(text, i, r);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    AppendEscaped(out, r, '"');
    i += len;
  }
  out += '"';
  return out;
}

std::string Printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    const std::size_t len = DecodeUtf8(text, i, r);
    // Controls (C0, DEL, C1) and bytes that are no character; the other
    // invisible characters cannot move the cursor or start an escape.
    if (len == 0 || r < 0x20 || (r >= 0x7f && r < 0xa0)) return Quote(text);
    i += len;
  }
  return std::string(text);
}

}  // namespace tovrik::util

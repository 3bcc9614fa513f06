/*
 * Writes text with escapes so that it can be shown on one line. Quote walks the bytes, decoding a
 * character at a time, and hands each to AppendEscaped, which decides how it is written. Printable
 * only scans, and falls back to Quote at the first control character or malformed byte.
 */
#include "util/quote.h"

#include <fmt/core.h>

#include <cstdint>

#include "util/printable.h"
#include "util/utf8.h"

namespace tovrik::util {

void AppendEscaped(std::string& out, char32_t r, char quote) {
  // This comes before the printable test, since quote and backslash are themselves printable.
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
    // A malformed sequence costs one byte, not its whole claimed length, so decoding picks up
    // again at the very next byte.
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

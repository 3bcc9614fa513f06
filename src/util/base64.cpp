/*
 * Converts between bytes and base64 text by shifting bits through a 32-bit integer. Both
 * directions rest on kAlphabet: the encoder indexes it, and the decoder uses the reverse table
 * built from it at compile time.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace tovrik::util {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

// The value of each byte as a base64 digit.
constexpr std::array<std::int8_t, 256> kDigitValue = [] {
  std::array<std::int8_t, 256> values{};
  // Zero is the value of 'A', so bytes outside the alphabet need a mark of their own.
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    // Without the unsigned char step, a byte from 0x80 up could sign-extend and spill into its
    // neighbours' bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // Missing bytes count as zero bits: "M" (0x4D) gives digits 19 and 16, then two pads, "TQ==".
    const std::uint32_t v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  // Bits of acc not yet written out: 0, 2, 4 or 6 between digits. Ending on 6 means a lone last
  // digit, too little for a byte.
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    const std::int8_t v = kDigitValue[static_cast<unsigned char>(c)];
    if (v == kNotInAlphabet) return std::nullopt;
    if (padding > 0) return std::nullopt;  // data after padding
    // Bits already written are not masked off; they drift out at the top of the unsigned acc.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero padding of a final partial group.
  if (bits >= 6 || (acc & ((1u << bits) - 1)) != 0 || padding > 2) return std::nullopt;
  return out;
}

}  // namespace tovrik::util

#include "yaml/writer.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "util/base64.h"
#include "util/utf8.h"
#include "yaml/words.h"

namespace tovrik::yaml {
namespace {

// A YAML reader takes a simple key only while it spans at most this many
// characters up to its ":".
constexpr std::size_t kMaxImplicitKey = 1024;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Printable as YAML counts it, less the tab, and less the characters that a
// reader takes for line breaks (U+0085, U+2028, U+2029) or a byte order mark.
constexpr bool IsPrintable(char32_t c) {
  if (c < 0x80) return c == '\n' || (c >= 0x20 && c <= 0x7E);
  if (c < 0xA0) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c <= 0xD7FF) return true;
  if (c >= 0xE000 && c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// What one pass over a text finds.
struct Scan {
  bool valid = true;         // well-formed UTF-8
  bool lineBreak = false;    // holds "\n"
  bool tab = false;          // holds a tab
  bool unprintable = false;  // holds a character not printable, a tab aside
  bool blankBreak = false;   // a blank directly before a line break
};

// Whether all 8 bytes of word are printable ASCII, from " " to "~".
constexpr bool AllPrintableAscii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;  // a byte under 0x20
  const std::uint64_t above = ((word + kOnes) | word) & kHighs;        // a byte of 0x7F or more
  return (below | above) == 0;
}

Scan ScanText(std::string_view s) {
  Scan r;
  for (std::size_t i = 0; i < s.size();) {
    // Most texts are printable ASCII throughout: passed 8 bytes at a time.
    std::uint64_t word = 0;
    if (s.size() - i >= 8 && (std::memcpy(&word, s.data() + i, 8), AllPrintableAscii(word))) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    if (c == '\t') {
      r.tab = true;
      ++i;
      continue;
    }
    if (c == '\n') {
      r.lineBreak = true;
      if (i > 0 && s[i - 1] == ' ') r.blankBreak = true;
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t n = util::DecodeUtf8(s, i, cp);
    if (n == 0) {
      r.valid = false;
      return r;
    }
    if (!IsPrintable(cp)) r.unprintable = true;
    i += n;
  }
  return r;
}

// The special floats, which a YAML reader resolves though this one does not.
constexpr std::string_view kFloatWords[] = {
    ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF",
    ".nan", ".NaN", ".NAN", "+.nan", "+.NaN", "+.NAN", "-.nan", "-.NaN", "-.NAN",
};

// The first characters of the words below.
constexpr std::array<bool, 256> WordStarts() {
  std::array<bool, 256> starts{};
  auto add = [&starts](const auto& words) {
    for (std::string_view w : words) {
      if (!w.empty()) starts[static_cast<unsigned char>(w[0])] = true;
    }
  };
  add(kNullWords);
  add(kTrueWords);
  add(kFalseWords);
  add(kFloatWords);
  add(std::array{kMergeKey, kValueKey});
  return starts;
}
constexpr std::array<bool, 256> kWordStarts = WordStarts();

// Words that a reader resolves to null, a switch, a special float, the
// merge key or the value key of YAML 1.1 ("=").
bool IsNonTextWord(std::string_view s) {
  if (s.size() > 6) return false;
  // Most texts begin with a character that begins no word, and are told so
  // without a search through the lists.
  if (!s.empty() && !kWordStarts[static_cast<unsigned char>(s[0])]) return false;
  auto in = [s](const auto& words) {
    return std::find(std::begin(words), std::end(words), s) != std::end(words);
  };
  return in(kNullWords) || in(kTrueWords) || in(kFalseWords) || in(kFloatWords) || s == kMergeKey ||
         s == kValueKey;
}

// Digits of one base in s from i on, underscores skipped; how many digits.
template <typename Pred>
std::size_t SkipDigits(std::string_view s, std::size_t& i, Pred isDigit, bool underscores) {
  std::size_t n = 0;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      ++n;
    } else if (!(underscores && s[i] == '_')) {
      break;
    }
  }
  return n;
}

// A decimal float or integer, from i to the end: (D* . D* | D+)([eE][-+]?D+)?,
// where D is a digit or "_". A float of YAML 1.1 needs no digit beside its
// dot ("1.", "._", "."); a second dot makes no number ("255.255.255.0").
bool IsDecimal(std::string_view s, std::size_t i) {
  auto dec = [](char c) { return IsDigit(c); };
  const std::size_t whole = SkipDigits(s, i, dec, true);
  if (i < s.size() && s[i] == '.') {
    ++i;
    SkipDigits(s, i, dec, true);
  } else if (whole == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (SkipDigits(s, i, dec, true) == 0) return false;
  }
  return i == s.size();
}

// YAML integers and floats: decimal, 0x/0o/0b prefixed, underscores allowed;
// after a prefix underscores alone make a YAML 1.1 integer ("0x_", "0b__").
bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '.') return IsDecimal(s, 0);
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') ++i;
  while (i < s.size() && s[i] == '_') ++i;
  if (i == s.size() || !IsDigit(s[i])) {
    return i < s.size() && s[i] == '.' && IsDecimal(s, i);
  }
  if (s[i] == '0' && i + 1 < s.size()) {
    const char p = s[i + 1];
    std::size_t j = i + 2;
    if (p == 'x' || p == 'X') {
      SkipDigits(
          s, j,
          [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); },
          true);
    } else if (p == 'o' || p == 'O') {
      SkipDigits(
          s, j, [](char c) { return c >= '0' && c <= '7'; }, true);
    } else if (p == 'b' || p == 'B') {
      SkipDigits(
          s, j, [](char c) { return c == '0' || c == '1'; }, true);
    } else {
      return IsDecimal(s, i);
    }
    return j > i + 2 && j == s.size();
  }
  return IsDecimal(s, i);
}

// Reads 1 or 2 decimal digits at s[i].
bool SkipShortNumber(std::string_view s, std::size_t& i) {
  if (i >= s.size() || !IsDigit(s[i])) return false;
  ++i;
  if (i < s.size() && IsDigit(s[i])) ++i;
  return true;
}

// yyyy-m-d, alone or followed by a time of day (hours and minutes at least)
// and whatever comes after.
bool IsDate(std::string_view s) {
  if (s.size() < 8 || !IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[2]) || !IsDigit(s[3]) ||
      s[4] != '-') {
    return false;
  }
  std::size_t i = 5;
  if (!SkipShortNumber(s, i) || i >= s.size() || s[i] != '-') return false;
  ++i;
  if (!SkipShortNumber(s, i)) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ') {
    while (i < s.size() && s[i] == ' ') ++i;
  } else {
    return false;
  }
  if (!SkipShortNumber(s, i) || i >= s.size() || s[i] != ':') return false;
  ++i;
  return SkipShortNumber(s, i);
}

// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool IsBase60(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    if (s[i] <= '5' && i + 1 < s.size() && IsDigit(s[i + 1])) ++i;
    ++i;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// A text that a reader would take for something other than a text.
bool ReadsAsNonText(std::string_view s) {
  if (IsNonTextWord(s)) return true;
  const char c = s[0];
  if (!(IsDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  return IsNumber(s) || IsDate(s) || IsBase60(s);
}

// The characters a plain text cannot begin with.
constexpr std::array<bool, 256> Indicators() {
  std::array<bool, 256> is{};
  for (const char c : std::string_view("!\"#%&'*,>@[]`{}|"))
    is[static_cast<unsigned char>(c)] = true;
  return is;
}
constexpr std::array<bool, 256> kIndicators = Indicators();

bool IsIndicator(char c) { return kIndicators[static_cast<unsigned char>(c)]; }

// Whether a single-line printable text reads back unchanged when written plain
// in a block mapping.
bool CanStandPlain(std::string_view s) {
  const char c = s[0];
  if (IsIndicator(c)) return false;
  if ((c == '-' || c == '?' || c == ':') && (s.size() == 1 || s[1] == ' ')) return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  if (s.back() == ':') return false;
  // Most texts hold no blank, and so neither ": " nor " #".
  if (std::memchr(s.data(), ' ', s.size()) == nullptr) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

enum class Style { kPlain, kSingle, kDouble, kLiteral, kBinary };

Style Choose(std::string_view s, bool key) {
  const Scan scan = ScanText(s);
  if (!scan.valid) return Style::kBinary;
  if (scan.lineBreak) {
    if (key || scan.unprintable || scan.blankBreak || s.back() == ' ') return Style::kDouble;
    return Style::kLiteral;
  }
  if (ReadsAsNonText(s) || scan.tab || scan.unprintable) return Style::kDouble;
  return CanStandPlain(s) ? Style::kPlain : Style::kSingle;
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, char32_t cp, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the current stretch written as it is
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = util::DecodeUtf8(s, i, cp);
    if (cp != '"' && cp != '\\' && cp != '\n' && IsPrintable(cp)) {
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += '\\';
    switch (cp) {
      case 0x00:
        out += '0';
        break;
      case 0x07:
        out += 'a';
        break;
      case 0x08:
        out += 'b';
        break;
      case 0x09:
        out += 't';
        break;
      case 0x0A:
        out += 'n';
        break;
      case 0x0B:
        out += 'v';
        break;
      case 0x0C:
        out += 'f';
        break;
      case 0x0D:
        out += 'r';
        break;
      case 0x1B:
        out += 'e';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 0x85:
        out += 'N';
        break;
      case 0x2028:
        out += 'L';
        break;
      case 0x2029:
        out += 'P';
        break;
      default:
        if (cp <= 0xFF) {
          out += 'x';
          AppendHex(out, cp, 2);
        } else if (cp <= 0xFFFF) {
          out += 'u';
          AppendHex(out, cp, 4);
        } else {
          out += 'U';
          AppendHex(out, cp, 8);
        }
    }
    i += n;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (std::size_t q; (q = s.find('\'')) != std::string_view::npos; s.remove_prefix(q + 1)) {
    out.append(s.data(), q + 1);
    out += '\'';
  }
  out += s;
  out += '\'';
}

// "|", the indentation indicator, the chomping indicator, then the lines two
// columns in from indent. Ends with the line feed of the last line.
void AppendLiteral(std::string& out, std::string_view s, std::size_t indent) {
  out += '|';
  // A reader takes the indentation from the first line, which must not begin
  // with white space then.
  if (s[0] == ' ' || s[0] == '\t' || s[0] == '\n') out += '2';
  if (s.back() != '\n') {
    out += '-';
  } else if (s.size() > 1 && s[s.size() - 2] == '\n') {
    out += '+';
  } else if (s.find_first_not_of('\n') == std::string_view::npos) {
    out += '+';  // nothing but a line break: clipping would read back empty
  }
  out += '\n';
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string_view::npos) nl = s.size();
    if (nl > pos) {
      out.append(indent + 2, ' ');
      out.append(s.data() + pos, nl - pos);
    }
    out += '\n';
    pos = nl + 1;
  }
}

// Bytes that are no UTF-8 text cannot be told in YAML characters: they are
// written as a binary scalar, which the reader decodes back to the bytes.
void AppendBinary(std::string& out, std::string_view s) {
  out += "!!binary ";
  util::AppendBase64(out, s);
}

// Appends s in its one-line form (every style but the literal block).
void AppendInline(std::string& out, std::string_view s, Style style) {
  switch (style) {
    case Style::kPlain:
      out += s;
      break;
    case Style::kSingle:
      AppendSingleQuoted(out, s);
      break;
    case Style::kDouble:
      AppendDoubleQuoted(out, s);
      break;
    case Style::kBinary:
      AppendBinary(out, s);
      break;
    case Style::kLiteral:
      break;
  }
}

std::size_t CountChars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Letters beyond ASCII by the C.UTF-8 character classes.
bool IsWideLetter(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8 != locale_t{} && iswalpha_l(static_cast<wint_t>(c), utf8);
}

// Unicode letters.
inline bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return IsWideLetter(c);
}

// The length of the common start of a and b that is ASCII, compared eight
// bytes at a time: sorting a large mapping compares keys that share long
// starts many times over.
std::size_t CommonAsciiStart(std::string_view a, std::string_view b) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      // The bytes before the first that differs (all eight when none does).
      const std::uint64_t diff = x ^ y;
      const int same = diff == 0 ? 8 : std::countr_zero(diff) / 8;
      const std::uint64_t kept =
          same == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * same)) - 1;
      if ((x & kept & kHighBits) != 0) break;  // a byte beyond ASCII: one at a time below
      if (same < 8) return i + static_cast<std::size_t>(same);
    }
  }
  while (i < n && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80) ++i;
  return i;
}

// The character at s[i] as a code point; a byte that starts no well-formed
// character stands for itself.
inline char32_t CodePointAt(std::string_view s, std::size_t& i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return static_cast<unsigned char>(s[i++]);
  char32_t cp;
  const std::size_t n = util::DecodeUtf8(s, i, cp);
  if (n == 0) {
    cp = static_cast<unsigned char>(s[i]);
    ++i;
    return cp;
  }
  i += n;
  return cp;
}

// The run of ASCII digits at s[i]: compared as a number, so without leading zeros.
std::string_view DigitRun(std::string_view s, std::size_t i, std::size_t& length) {
  std::size_t end = i;
  while (end < s.size() && IsDigit(s[end])) ++end;
  length = end - i;
  while (i < end && s[i] == '0') ++i;
  return s.substr(i, end - i);
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  bool digitBefore = false;
  // Each ASCII byte of the common start is a whole character, the same in both.
  std::size_t i = CommonAsciiStart(a, b);
  if (i > 0) digitBefore = IsDigit(a[i - 1]);
  std::size_t j = i;
  while (i < a.size() && j < b.size()) {
    const std::size_t ai = i;
    const std::size_t bj = j;
    const char32_t ca = CodePointAt(a, i);
    const char32_t cb = CodePointAt(b, j);
    if (ca == cb) {
      digitBefore = ca < 0x80 && IsDigit(static_cast<char>(ca));
      continue;
    }
    const bool la = IsLetter(ca);
    const bool lb = IsLetter(cb);
    if (la && lb) return ca < cb;
    if (la || lb) return digitBefore ? la : lb;
    std::size_t lenA;
    std::size_t lenB;
    const std::string_view na = DigitRun(a, ai, lenA);
    const std::string_view nb = DigitRun(b, bj, lenB);
    if (na.size() != nb.size()) return na.size() < nb.size();
    if (na != nb) return na < nb;
    if (lenA != lenB) return lenA < lenB;
    return ca < cb;
  }
  return a.size() - i < b.size() - j;
}

void Writer::Lead(std::size_t indent) {
  if (afterDash_) {
    out_ += ' ';
    afterDash_ = false;
  } else {
    out_.append(indent, ' ');
  }
}

void Writer::BeginEntry(std::size_t indent, std::string_view key) {
  Lead(indent);
  const std::size_t start = out_.size();
  AppendInline(out_, key, Choose(key, true));
  if (out_.size() - start > kMaxImplicitKey &&
      CountChars(std::string_view(out_).substr(start)) > kMaxImplicitKey) {
    out_.insert(start, "? ");
    out_ += '\n';
    out_.append(indent, ' ');
  }
  out_ += ':';
}

void Writer::BeginPlainEntry(std::size_t indent, std::string_view key) {
  Lead(indent);
  out_ += key;
  out_ += ':';
}

bool StandsPlainAsKey(std::string_view key) {
  return Choose(key, true) == Style::kPlain && key.size() <= kMaxImplicitKey;
}

void Writer::BeginItem(std::size_t indent) {
  Lead(indent);
  out_ += '-';
  afterDash_ = true;
}

void Writer::Text(std::string_view text, std::size_t indent) {
  afterDash_ = false;
  out_ += ' ';
  const Style style = Choose(text, false);
  if (style == Style::kLiteral) {
    AppendLiteral(out_, text, indent);
    return;
  }
  AppendInline(out_, text, style);
  out_ += '\n';
}

void Writer::Token(std::string_view token) {
  afterDash_ = false;
  out_ += ' ';
  out_ += token;
  out_ += '\n';
}

void Writer::Integer(std::int64_t value) {
  std::array<char, 24> buf;
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
  Token(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

}  // namespace tovrik::yaml

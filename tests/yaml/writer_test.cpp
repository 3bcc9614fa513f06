/*
 * Holds the YAML writer to exact output and, in several tests, to a round trip through libyaml.
 * Entry writes one key and one text into a string; the tests compare that string byte for byte or
 * by its first character, then ReadScalars parses it and TextOf turns the scalar back into the
 * original bytes. The two table-driven suites share the Case type, one placing the text as a value
 * and the other as a key. Other tests build texts in loops, drive the writer directly for nested
 * output, or check the key order that NaturalLess defines.
 */
#include "yaml/writer.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace tovrik::yaml {
namespace {

struct Scalar {
  std::string value;
  std::string tag;
};

// Every scalar of a YAML text in document order, as libyaml reads it; an
// empty list when libyaml rejects the text.
std::vector<Scalar> ReadScalars(const std::string& text) {
  std::vector<Scalar> out;
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  // libyaml keeps the pointer and does not copy the input, so text has to stay alive and unchanged
  // until the parser is deleted. Passing the size lets the input hold NUL bytes.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      // Scalars gathered before the error are dropped, so broken output fails the callers' size
      // checks instead of passing on a partial list. A failed parse leaves no event to delete,
      // which is why the loop is left before yaml_event_delete; the parser itself is still deleted
      // below.
      out.clear();
      break;
    }
    if (event.type == YAML_SCALAR_EVENT) {
      const auto& s = event.data.scalar;
      // The bytes belong to the event and are copied before it is deleted. The explicit length
      // keeps a NUL inside a value, as in the "nul" case. libyaml gives a null tag for a scalar
      // without one, stored here as an empty string.
      out.push_back({std::string(reinterpret_cast<const char*>(s.value), s.length),
                     s.tag ? reinterpret_cast<const char*>(s.tag) : ""});
    }
    // The type must be read before yaml_event_delete, which clears the event. The stream end is
    // the last event, so asking for more after it would be pointless.
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return out;
}

// Collects six bits per character and emits a byte as soon as eight are waiting. For "//4=" the
// values are 63, 63 and 56: after the second, twelve bits are held, 0xFF goes out and four remain;
// after the third there are ten, 0xFE goes out and the last two are padding. The input may hold
// only characters of the alphabet before the first '='.
std::string DecodeBase64(std::string_view in) {
  static const std::string kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    if (c == '=') break;
    // Bits already emitted are never cleared; they move up and fall off the top of the unsigned
    // value, and the mask below keeps them out of the next byte.
    bits = (bits << 6) | static_cast<unsigned>(kChars.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The text a scalar stands for once a reader has decoded it.
std::string TextOf(const Scalar& s) {
  return s.tag == "tag:yaml.org,2002:binary" ? DecodeBase64(s.value) : s.value;
}

// Writes one whole entry at column 0. The column goes to both calls because the text may become a
// block, whose lines are indented relative to the key. The tables show that the result ends with a
// line break.
std::string Entry(std::string_view key, std::string_view text) {
  std::string out;
  Writer w(out);
  w.BeginEntry(0, key);
  w.Text(text, 0);
  return out;
}

// One row of either table. For TextQuoting, text is the value; for KeyQuoting it is the key, and
// written is then everything before ": v". The name becomes part of the test's name, so within a
// table it must be unique and made of letters, digits and underscores. text is a std::string so
// that a row can hold a NUL by giving the length.
struct Case {
  const char* name;
  std::string text;
  std::string written;  // what follows "k:"
};

// GoogleTest finds this by the argument's namespace and prints the short name for a parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TextQuoting : public testing::TestWithParam<Case> {};

TEST_P(TextQuoting, WritesTheFormAndReadsBack) {
  const Case& c = GetParam();
  const std::string out = Entry("k", c.text);
  EXPECT_EQ(out, "k:" + c.written);
  const auto scalars = ReadScalars(out);
  // One scalar is the key and one the value. The assertion ends the test before scalars[1] is
  // touched when the parse failed or the text was split into something else.
  ASSERT_EQ(scalars.size(), 2u) << out;
  EXPECT_EQ(TextOf(scalars[1]), c.text);
}

// Rows are grouped by form: plain, double quotes for texts that would read as another type,
// escapes, !!binary for invalid UTF-8, single quotes, then blocks. In single quotes each quote is
// doubled, so 'q' becomes '''q'''. A block header ends in "-" for no final break, nothing for one,
// and "+" for more or for a text of breaks alone. The digit 2 is added when the first line starts
// with a blank, a tab or a break, since a reader could not tell the indentation there: " a\nb"
// gives "|2-" and a first line of three blanks and "a".
const Case kTextCases[] = {
    {"plain", "undionly.kpxe", " undionly.kpxe\n"},
    {"plain_inner_blanks", "a  b c", " a  b c\n"},
    {"plain_with_quote", "it's", " it's\n"},
    {"plain_hash_inside", "a#b", " a#b\n"},
    {"plain_colon_inside", "a:b", " a:b\n"},
    {"plain_ipv6", "::1/128", " ::1/128\n"},
    {"plain_dash_word", "-x", " -x\n"},
    {"plain_question_word", "?x", " ?x\n"},
    {"plain_colon_word", ":x", " :x\n"},
    {"plain_unicode", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
    {"plain_not_a_number", "1e", " 1e\n"},
    {"plain_bare_prefix", "0x", " 0x\n"},
    {"plain_hex_letters", "00:0B", " 00:0B\n"},
    {"plain_not_base60", "12:60", " 12:60\n"},
    {"plain_not_a_date", "2024-01-31x", " 2024-01-31x\n"},
    {"plain_short_year", "24-01-31", " 24-01-31\n"},
    {"plain_leading_underscore", "_1", " _1\n"},
    {"plain_word_like_null", "nil", " nil\n"},
    {"plain_netmask", "255.255.255.0", " 255.255.255.0\n"},
    {"plain_version", "1.2.3", " 1.2.3\n"},
    {"plain_two_dots", "..", " ..\n"},
    {"plain_equals_inside", "a=b", " a=b\n"},

    {"empty", "", " \"\"\n"},
    {"tilde", "~", " \"~\"\n"},
    {"null", "null", " \"null\"\n"},
    {"Null", "Null", " \"Null\"\n"},
    {"NULL", "NULL", " \"NULL\"\n"},
    {"true", "true", " \"true\"\n"},
    {"False", "False", " \"False\"\n"},
    {"TRUE", "TRUE", " \"TRUE\"\n"},
    {"old_y", "y", " \"y\"\n"},
    {"old_Yes", "Yes", " \"Yes\"\n"},
    {"old_NO", "NO", " \"NO\"\n"},
    {"old_on", "on", " \"on\"\n"},
    {"old_Off", "Off", " \"Off\"\n"},
    {"int", "64", " \"64\"\n"},
    {"negative", "-12", " \"-12\"\n"},
    {"signed", "+1", " \"+1\"\n"},
    {"underscores", "1_000", " \"1_000\"\n"},
    {"hex", "0x1F", " \"0x1F\"\n"},
    {"octal", "0o17", " \"0o17\"\n"},
    {"old_octal", "0777", " \"0777\"\n"},
    {"binary_number", "0b101", " \"0b101\"\n"},
    {"hex_underscore_only", "0x_", " \"0x_\"\n"},
    {"signed_hex_underscore_only", "+0x_", " \"+0x_\"\n"},
    {"binary_underscores_only", "0b__", " \"0b__\"\n"},
    {"octal_underscore_only", "0o_", " \"0o_\"\n"},
    {"old_octal_underscore", "-0_", " \"-0_\"\n"},
    {"float", "1.5", " \"1.5\"\n"},
    {"float_dot", ".5", " \".5\"\n"},
    {"float_trailing_dot", "1.", " \"1.\"\n"},
    {"float_dot_underscore", "._", " \"._\"\n"},
    {"float_dot_digit_underscore", ".5_", " \".5_\"\n"},
    {"float_dot_alone", ".", " \".\"\n"},
    {"float_signed_dot", "-.", " \"-.\"\n"},
    {"exponent_after_underscore", "1_e5", " \"1_e5\"\n"},
    {"exponent", "-1.5e-3", " \"-1.5e-3\"\n"},
    {"inf", ".inf", " \".inf\"\n"},
    {"nan_plus", "+.nan", " \"+.nan\"\n"},
    {"nan_minus_capitalised", "-.NaN", " \"-.NaN\"\n"},
    {"nan_minus_upper", "-.NAN", " \"-.NAN\"\n"},
    {"minus_Inf", "-.Inf", " \"-.Inf\"\n"},
    {"NaN", ".NaN", " \".NaN\"\n"},
    {"date", "2024-01-31", " \"2024-01-31\"\n"},
    {"date_short_fields", "2024-1-2", " \"2024-1-2\"\n"},
    {"date_time", "2024-01-31T10:20:30Z", " \"2024-01-31T10:20:30Z\"\n"},
    {"date_space_time", "2024-01-31 10:20:30.5", " \"2024-01-31 10:20:30.5\"\n"},
    {"date_hours_minutes", "2023-01-02 10:20", " \"2023-01-02 10:20\"\n"},
    {"date_t_hours_minutes", "2023-01-02T10:20", " \"2023-01-02T10:20\"\n"},
    {"date_time_zone", "2023-01-02 10:20:30 +01:00", " \"2023-01-02 10:20:30 +01:00\"\n"},
    {"date_hour_only", "2023-01-02 10", " 2023-01-02 10\n"},
    {"merge", "<<", " \"<<\"\n"},
    {"value_key", "=", " \"=\"\n"},
    {"base60", "00:00", " \"00:00\"\n"},
    {"base60_groups", "1:2:59", " \"1:2:59\"\n"},
    {"base60_fraction", "-190:20:30.15", " \"-190:20:30.15\"\n"},

    {"tab", "a\tb", " \"a\\tb\"\n"},
    {"control", std::string("\x01z\x7F", 3), " \"\\x01z\\x7F\"\n"},
    {"nul", std::string("a\0b", 3), " \"a\\0b\"\n"},
    {"escapes", "\t\"\\\r\x1B\a", " \"\\t\\\"\\\\\\r\\e\\a\"\n"},
    {"next_line", "a\xC2\x85", " \"a\\N\"\n"},
    {"line_separator", "a\xE2\x80\xA8", " \"a\\L\"\n"},
    {"paragraph_separator", "a\xE2\x80\xA9", " \"a\\P\"\n"},
    {"byte_order_mark", "\xEF\xBB\xBFx", " \"\\uFEFFx\"\n"},
    {"noncharacter", "\xEF\xBF\xBE", " \"\\uFFFE\"\n"},
    {"c1_control", "\xC2\x9B", " \"\\x9B\"\n"},
    {"unicode_kept_beside_escape", "\xC3\xA9\t", " \"\xC3\xA9\\t\"\n"},
    {"invalid_utf8", "\xFF\xFE", " !!binary //4=\n"},
    {"invalid_utf8_mixed", "ab\xC3(", " !!binary YWLDKA==\n"},
    {"surrogate_is_invalid", "\xED\xA0\x80", " !!binary 7aCA\n"},
    {"overlong_is_invalid", "\xC0\xAF", " !!binary wK8=\n"},

    {"indicator_at", "@BINDIR@", " '@BINDIR@'\n"},
    {"indicator_bang", "!x", " '!x'\n"},
    {"indicator_hash", "#x", " '#x'\n"},
    {"indicator_percent", "%x", " '%x'\n"},
    {"indicator_amp", "&x", " '&x'\n"},
    {"indicator_quote", "'q'", " '''q'''\n"},
    {"indicator_double_quote", "\"x", " '\"x'\n"},
    {"indicator_star", "*x", " '*x'\n"},
    {"indicator_comma", ",x", " ',x'\n"},
    {"indicator_gt", ">x", " '>x'\n"},
    {"indicator_brackets", "[x]", " '[x]'\n"},
    {"indicator_closing_bracket", "]x", " ']x'\n"},
    {"indicator_backtick", "`x", " '`x'\n"},
    {"indicator_braces", "{x}", " '{x}'\n"},
    {"indicator_closing_brace", "}x", " '}x'\n"},
    {"indicator_bar", "|x", " '|x'\n"},
    {"dash_blank", "- x", " '- x'\n"},
    {"dash_alone", "-", " '-'\n"},
    {"question_blank", "? x", " '? x'\n"},
    {"colon_blank", ": x", " ': x'\n"},
    {"colon_alone", ":", " ':'\n"},
    {"document_start", "---x", " '---x'\n"},
    {"document_end", "...x", " '...x'\n"},
    {"colon_blank_inside", "a: b", " 'a: b'\n"},
    {"comment_inside", "a #b", " 'a #b'\n"},
    {"ends_with_colon", "a:", " 'a:'\n"},
    {"leading_blank", " a", " ' a'\n"},
    {"trailing_blank", "a ", " 'a '\n"},
    {"blanks_only", "   ", " '   '\n"},
    {"quote_doubled", "'it''s'", " '''it''''s'''\n"},

    {"block_strip", "line one\nline two", " |-\n  line one\n  line two\n"},
    {"block_clip", "a\nb\n", " |\n  a\n  b\n"},
    {"block_keep", "a\n\n", " |+\n  a\n\n"},
    {"block_inner_empty_line", "a\n\nb", " |-\n  a\n\n  b\n"},
    {"block_leading_blank", " a\nb", " |2-\n   a\n  b\n"},
    {"block_leading_break", "\na", " |2-\n\n  a\n"},
    {"block_leading_blank_clip", " a\n", " |2\n   a\n"},
    {"block_only_break", "\n", " |2+\n\n"},
    {"block_only_breaks", "\n\n", " |2+\n\n\n"},
    {"block_hash_and_colons", "# x: y\n- z", " |-\n  # x: y\n  - z\n"},
    {"block_unicode", "\xC3\xA9\n\xE2\x82\xAC", " |-\n  \xC3\xA9\n  \xE2\x82\xAC\n"},
    {"block_blank_before_break", "a \nb", " \"a \\nb\"\n"},
    {"block_trailing_blank", "a\nb ", " \"a\\nb \"\n"},
    // A tab is kept in a block: after the indentation, at the end of a
    // line, alone on a line; on the first line the indentation is given.
    {"block_tab", "a\n\tb", " |-\n  a\n  \tb\n"},
    {"block_tab_before_break", "tab\t\nx", " |-\n  tab\t\n  x\n"},
    {"block_tab_only_line", "a\n\t\nb", " |-\n  a\n  \t\n  b\n"},
    {"block_leading_tab", "\ta\nb", " |2-\n  \ta\n  b\n"},
    {"block_tab_and_control", "a\t\n\x01", " \"a\\t\\n\\x01\"\n"},
    {"block_carriage_return", "a\r\nb", " \"a\\r\\nb\"\n"},
};

// The last argument replaces the running index by the row's name, so a single row can be picked
// with a test filter and keeps its name when rows are inserted before it.
INSTANTIATE_TEST_SUITE_P(Writer, TextQuoting, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

// Every text of up to five characters that the integer or float patterns of YAML 1.1 or of the
// YAML 1.2 core schema take for a number is written in double quotes. In the
// YAML 1.1 float the digits after the dot are taken as [0-9_]*: read as
// [0-9.]* the pattern would make a float of every dotted address.
TEST(Writer, QuotesEveryTextThatReadsAsANumber) {
  // regex_match has to cover the whole text, so the alternatives need no anchors. Dates, booleans
  // and null are left to the table above.
  const std::regex number(
      // YAML 1.1 int: base 2, 8, 10, 16 and 60.
      "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
      "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+"
      // YAML 1.1 float: base 10 and 60.
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+][0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
      // YAML 1.2 core int and float.
      "|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
  // Twelve characters stand in for the full set: 0 can lead, 1 fits each base, 9 is no octal
  // digit, and the rest are the signs, prefixes and separators of the patterns. Five places give
  // 12^5 = 248832 texts in the last round.
  const std::string_view alphabet = "019xbo_.e+-:";
  // The empty text only seeds the first round and is not itself checked.
  std::vector<std::string> texts = {""};
  std::string missed;
  for (std::size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (const char c : alphabet) longer.push_back(t + c);
    }
    // Each round keeps just the texts of one length, which the next round extends by one
    // character.
    texts = std::move(longer);
    for (const std::string& t : texts) {
      // The pattern is tried first, so only texts that match it are written. The check goes one
      // way: a text that is quoted without matching is no failure here. Misses are gathered so
      // that one run names them all.
      if (std::regex_match(t, number) && !Entry("k", t).starts_with("k: \"")) missed += " " + t;
    }
  }
  EXPECT_EQ(missed, "") << "written unquoted";
}

// A character that is no printable ASCII, or blanks that a plain text would
// not read back with, decide the form wherever they stand in a long text, at
// the start, the end, or inside; a lone blank only at either end.
TEST(Writer, FindsTheCharacterThatDecidesTheFormAtEveryPlace) {
  // Twenty letters give 21 places, from before the first letter to after the last, so the deciding
  // character also falls well beyond the first eight or sixteen bytes.
  const std::string base = "abcdefghijklmnopqrst";
  const struct {
    std::string character;
    char form;  // the first character after "k: "
  } cases[] = {{"\t", '"'},       {"\x7f", '"'}, {"\x01", '"'}, {"\n", '|'},
               {"\xC3\xA9", 'a'}, {": ", '\''},  {" #", '\''},  {" ", 'a'}};
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string text = base.substr(0, at) + c.character + base.substr(at);
      const std::string out = Entry("k", text);
      char form = c.form;
      // A blank between letters leaves the text plain, but at either end a reader would strip it,
      // so single quotes are expected there.
      if (c.character == " " && (at == 0 || at == base.size())) form = '\'';
      // A plain text starts with its own first byte, which is 'a' except when the non-ASCII letter
      // stands in front; then it is 0xC3.
      if (c.form == 'a' && at == 0 && c.character != " ") form = c.character[0];
      // Four bytes are "k: " and the character that shows the form; a block header is recognised
      // by its bar alone, whatever follows it.
      EXPECT_EQ(out.substr(0, 4), std::string("k: ") + form) << at << ": " << out;
      const auto scalars = ReadScalars(out);
      ASSERT_EQ(scalars.size(), 2u) << out;
      EXPECT_EQ(TextOf(scalars[1]), text);
    }
  }
}

class KeyQuoting : public testing::TestWithParam<Case> {};

// For a key too long for the short form, written ends in a line break, so the expected text
// becomes "? key", then ": v" on a line of its own. The round trip matters most there, since
// libyaml refuses a short-form key of excessive length.
TEST_P(KeyQuoting, WritesTheKeyOnOneLineAndReadsBack) {
  const Case& c = GetParam();
  const std::string out = Entry(c.text, "v");
  EXPECT_EQ(out, c.written + ": v\n");
  const auto scalars = ReadScalars(out);
  // The message is cut because some keys run to thousands of bytes.
  ASSERT_EQ(scalars.size(), 2u) << out.substr(0, 200);
  EXPECT_EQ(TextOf(scalars[0]), c.text);
  EXPECT_EQ(scalars[1].value, "v");
}

// A key never becomes a block: a break inside it is escaped in double quotes. The limit for the
// short form is 1024 characters, measured after quoting. "@" with 1022 letters has 1023
// characters, the two quotes make 1025, and so it gets the "? " form.
const Case kKeyCases[] = {
    {"plain", "systemd name", "systemd name"},
    {"hex_letters", "00:0B", "00:0B"},
    {"base60", "00:07", "\"00:07\""},
    {"bool", "true", "\"true\""},
    {"indicator", "@x", "'@x'"},
    {"colon_blank", "a: b", "'a: b'"},
    {"ends_with_colon", "a:", "'a:'"},
    {"line_break", "a\nb", "\"a\\nb\""},
    {"only_break", "\n", "\"\\n\""},
    {"tab", "a\tb", "\"a\\tb\""},
    {"invalid_utf8", "\xFF", "!!binary /w=="},
    {"longest_implicit", std::string(1024, 'k'), std::string(1024, 'k')},
    {"longest_implicit_unicode",
     [] {
       // Each round adds one character of two bytes. The key has 1024 characters in 2048 bytes and
       // still takes the short form, which shows that characters are counted and not bytes.
       std::string s;
       for (int i = 0; i < 1024; ++i) s += "\xC3\xA9";
       return s;
     }(),
     [] {
       std::string s;
       for (int i = 0; i < 1024; ++i) s += "\xC3\xA9";
       return s;
     }()},
    {"long", std::string(1025, 'k'), "? " + std::string(1025, 'k') + "\n"},
    // 1023 characters, but 1025 once quoted.
    {"long_once_quoted", "@" + std::string(1022, 'k'), "? '@" + std::string(1022, 'k') + "'\n"},
};

INSTANTIATE_TEST_SUITE_P(Writer, KeyQuoting, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

TEST(Writer, NestsListsAndBlocksTwoColumnsIn) {
  std::string out;
  Writer w(out);
  w.BeginEntry(0, "top");
  // Ends the line of a key whose value is a nested mapping or list, where no text or token follows
  // to do it.
  w.EndLine();
  w.BeginEntry(2, "list");
  w.EndLine();
  w.BeginItem(4);
  // The column passed is that of the dash, and the block's lines go two further in, to column 6.
  w.Text("a\nb", 4);
  w.BeginItem(4);
  // The first entry of an item shares the dash's line, since column 6 is just where "- " ends. At
  // 1100 letters the key needs the "? " form, which moves its value to a separate line starting
  // with ":".
  w.BeginEntry(6, std::string(1100, 'x'));
  // The header's 2 counts from the entry's column 6, so the lines start at column 8; the text's
  // own leading blank puts x at column 9.
  w.Text(" x\ny\n", 6);
  w.BeginEntry(6, "m");
  w.Integer(-42);
  w.BeginItem(4);
  w.Token("{}");
  w.BeginEntry(2, "empty");
  w.Token("[]");
  EXPECT_EQ(out,
            "top:\n"
            "  list:\n"
            "    - |-\n"
            "      a\n"
            "      b\n"
            "    - ? " +
                std::string(1100, 'x') +
                "\n"
                "      : |2\n"
                "         x\n"
                "        y\n"
                "      m: -42\n"
                "    - {}\n"
                "  empty: []\n");
  const auto scalars = ReadScalars(out);
  // Eight scalars: five keys, the two block texts and -42. The tokens {} and [] are an empty
  // mapping and an empty list and add none.
  ASSERT_EQ(scalars.size(), 8u);
  EXPECT_EQ(scalars[2].value, "a\nb");
  EXPECT_EQ(scalars[3].value, std::string(1100, 'x'));
  EXPECT_EQ(scalars[4].value, " x\ny\n");
  EXPECT_EQ(scalars[6].value, "-42");
}

TEST(Writer, WritesSmallestAndLargestIntegers) {
  std::string out;
  Writer w(out);
  w.BeginEntry(0, "a");
  // The smallest value has no positive counterpart in 64 bits, so code that negates before
  // printing digits would overflow here. Integers stay unquoted, unlike a text that merely looks
  // like a number.
  w.Integer(INT64_MIN);
  w.BeginEntry(0, "b");
  w.Integer(INT64_MAX);
  w.BeginEntry(0, "c");
  w.Integer(0);
  EXPECT_EQ(out, "a: -9223372036854775808\nb: 9223372036854775807\nc: 0\n");
}

struct Order {
  const char* a;
  const char* b;
};

// Wherever two keys first differ, the rules noted at the pairs decide. "00:00:0B" and "00:00:00"
// part at B against 0 right after an equal digit, so the letter goes first. In one pair the
// letters c to f are spelled as escapes because a hex escape swallows every hex digit that follows
// it.
TEST(NaturalOrder, OrdersPairs) {
  // Each pair is in order: a before b, and never b before a.
  const Order pairs[] = {
      {"00:0B", "00:00"},  // a letter after an equal digit comes first
      {"00:00", "00:07"},
      {"00:07", "00:09"},
      {"a2", "a10"},  // digit runs compare as numbers
      {"a9", "a10"},
      {"x1a", "x10"},
      {"x-", "xa"},  // a letter after a non-digit comes last
      {"a:", "a9"},
      {"B", "a"},     // letters by character code
      {"a", "a1"},    // the beginning of a key comes first
      {"a5", "a05"},  // equal numbers: the shorter run first
      {"a-", "a."},   // two non-digits by character
      {"a123456789012345678901234567890", "a123456789012345678901234567891"},
      {"\xC3\xA9", "\xC3\xAA"},
      {"1\xC3\xA9", "10"},  // a non-ASCII letter is a letter too
      // Keys that share eight bytes or more, which are compared a word at a time.
      {"00:00:0B", "00:00:00"},
      {"prefix-00:0B", "prefix-00:00"},
      {"abcdefgh9x", "abcdefgh12"},
      {"node0000009", "node0000010"},  // a digit run across the word's end
      {"\xC3\xA9tage-01", "\xC3\xA9tage-02"},
      {"ab\xC3\xA9\x63\x64\x65\x66gh1", "ab\xC3\xA9\x63\x64\x65\x66gh2"},
      {"abcdefgh", "abcdefgh0"},
  };
  for (const auto& p : pairs) {
    EXPECT_TRUE(NaturalLess(p.a, p.b)) << p.a << " < " << p.b;
    // The reverse must be false as well; a comparison that held both ways would break the ordering
    // that sorting relies on.
    EXPECT_FALSE(NaturalLess(p.b, p.a)) << p.b << " < " << p.a;
  }
  // A key is not less than itself, which the standard sort algorithms require of their comparison.
  EXPECT_FALSE(NaturalLess("00:07", "00:07"));
}

TEST(NaturalOrder, SortsTheIpxeDefaults) {
  std::vector<std::string> keys = {"00:09", "00:00", "00:0B", "00:07", "00:0A", "00:10"};
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& x, const auto& y) { return NaturalLess(x, y); });
  // 0A and 0B lead because a letter after the shared 0 precedes a digit; the rest follow by
  // number, with 10 after 9.
  EXPECT_EQ(keys, (std::vector<std::string>{"00:0A", "00:0B", "00:00", "00:07", "00:09", "00:10"}));
}

}  // namespace
}  // namespace tovrik::yaml

/*
 * Checks DefaultFormatter as a plain function from the current level and a LogRecord to the
 * finished text, with no stream and no filter involved. The table builds one record per case and
 * varies the two levels, the message, the error and the call site. The tests after it cover format
 * arguments, wrapped errors and a message that is no valid format string. A record refers to its
 * error by pointer and to its arguments through a view, so both must outlive the formatter call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tklog/log_record.h"
#include "tklog/tklog.h"
#include "util/error.h"

namespace tovrik::tklog {
namespace {

struct FormatCase {
  const char* name;
  Level current;
  Level level;
  const char* msg;
  std::optional<std::string> err;
  const char* file;  // nullptr: the call site is unknown
  std::int64_t line;
  std::string want;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DefaultFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DefaultFormat, Renders) {
  const FormatCase& c = GetParam();
  // Declared outside the record because rec.Err only points at it; it has to live until the
  // formatter returns.
  std::optional<util::Error> err;
  if (c.err) err.emplace(*c.err);
  LogRecord rec;
  rec.Level = c.level;
  rec.Err = err ? &*err : nullptr;
  rec.Msg = c.msg;
  // Without a file both fields keep their defaults, which the formatter has to render as
  // "[unknown]:0".
  if (c.file != nullptr) {
    rec.File = c.file;
    rec.Line = c.line;
  }
  EXPECT_EQ(DefaultFormatter(c.current, rec), c.want);
}

const auto kNone = std::nullopt;

// INFO and OUT lose their prefix only when the current level is exactly 20; at 19 or 21 INFO has
// it again. Names are padded to 7 characters, longer ones to 11: WARN gains three blanks, while
// SECERROR, with 8 letters, gains three to reach 11. Level 12 has no name of its own and takes
// that of 15. The call site appears with an error at 10 and 14 but no longer at 15. A message that
// already ends in a newline gets no second one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFormat,
    ::testing::Values(
        FormatCase{"InfoBareAtInfo", 20, 20, "hello", kNone, nullptr, 0, "hello\n"},
        FormatCase{"InfoPrefixedAtDebug", 10, 20, "hello", kNone, nullptr, 0, "INFO   : hello\n"},
        FormatCase{"InfoPrefixedAtVerbose", 15, 20, "hello", kNone, nullptr, 0, "INFO   : hello\n"},
        FormatCase{"InfoPrefixedAt19", 19, 20, "hello", kNone, nullptr, 0, "INFO   : hello\n"},
        FormatCase{"InfoPrefixedAt21", 21, 20, "hello", kNone, nullptr, 0, "INFO   : hello\n"},
        FormatCase{"OutBareAtInfo", 20, 22, "hello", kNone, nullptr, 0, "hello\n"},
        FormatCase{"OutPrefixedAt19", 19, 22, "hello", kNone, nullptr, 0, "OUT    : hello\n"},
        FormatCase{"SecinfoAlwaysPrefixed", 20, 21, "hello", kNone, nullptr, 0, "SECINFO: hello\n"},
        FormatCase{"WarnPadsTo7", 20, 30, "hello", kNone, nullptr, 0, "WARN   : hello\n"},
        FormatCase{"VerboseFills7", 10, 15, "hello", kNone, nullptr, 0, "VERBOSE: hello\n"},
        FormatCase{"SecerrorPadsTo11", 20, 41, "hello", kNone, nullptr, 0, "SECERROR   : hello\n"},
        FormatCase{"SeccriticalFills11", 20, 51, "hello", kNone, nullptr, 0,
                   "SECCRITICAL: hello\n"},
        FormatCase{"UnnamedLevelTakesEffectiveName", 0, 12, "hello", kNone, nullptr, 0,
                   "VERBOSE: hello\n"},
        FormatCase{"AboveTableTakesLastName", 0, 52, "hello", kNone, nullptr, 0,
                   "SECCRITICAL: hello\n"},
        FormatCase{"NegativeLevelIsNotset", -5, -3, "hello", kNone, nullptr, 0, "NOTSET : hello\n"},
        FormatCase{"TrailingNewlineKept", 20, 30, "done\n", kNone, nullptr, 0, "WARN   : done\n"},
        FormatCase{"MultiLineGetsOnePrefix", 20, 30, "a\nb", kNone, nullptr, 0, "WARN   : a\nb\n"},
        FormatCase{"EmptyMessagePrefixed", 20, 30, "", kNone, nullptr, 0, "WARN   : \n"},
        FormatCase{"EmptyMessageBare", 20, 20, "", kNone, nullptr, 0, "\n"},
        FormatCase{"MessageIsAlwaysAFormat", 20, 30, "a {{b}}", kNone, nullptr, 0,
                   "WARN   : a {b}\n"},
        FormatCase{"ErrorAtVerboseIsMessageOnly", 15, 30, "failed", "boom", "src/x.cpp", 42,
                   "WARN   : failed\nboom\n"},
        FormatCase{"ErrorAtInfoBare", 20, 20, "failed", "boom", "src/x.cpp", 42, "failed\nboom\n"},
        FormatCase{"ErrorAtDebugHasCallSite", 10, 30, "failed", "boom", "src/x.cpp", 42,
                   "WARN   : failed\nsrc/x.cpp:42\nboom\n"},
        FormatCase{"ErrorAt14HasCallSite", 14, 30, "failed\n", "boom", "src/x.cpp", 42,
                   "WARN   : failed\nsrc/x.cpp:42\nboom\n"},
        FormatCase{"ErrorAtDebugUnknownCallSite", 10, 40, "failed", "boom", nullptr, 0,
                   "ERROR  : failed\n[unknown]:0\nboom\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// An error passed as an argument is rendered as its message in the placeholder and adds no lines
// of its own, unlike one set in rec.Err.
TEST(DefaultFormatterArgs, FillsPlaceholdersInOrder) {
  const int count = 3;
  const std::string what = "keys";
  const util::Error cause("no such file or directory");
  // The store needs a name: rec.Args is only a view of it, and the store in turn refers to the
  // three variables above. A temporary would be gone before the formatter reads it.
  const auto store = fmt::make_format_args(count, what, cause);
  LogRecord rec;
  rec.Level = 30;
  rec.Msg = "{} of {}: {}";
  rec.Args = store;
  EXPECT_EQ(DefaultFormatter(20, rec), "WARN   : 3 of keys: no such file or directory\n");
}

// Wrap has already joined the outer text and its cause with a colon, so the formatter writes that
// one message and must not add the cause again. The current level of 10 brings in the call site.
TEST(DefaultFormatterArgs, DetailedErrorIsTheWrappedMessage) {
  const util::Error err =
      util::Error::Wrap("failed to run start cmd", util::Error("exit status 5"));
  LogRecord rec;
  rec.Level = 40;
  rec.Err = &err;
  rec.Msg = "step";
  rec.File = "a.cpp";
  rec.Line = 7;
  EXPECT_EQ(DefaultFormatter(10, rec),
            "ERROR  : step\na.cpp:7\nfailed to run start cmd: exit status 5\n");
}

// An unclosed brace is an error to fmt. The formatter must not let that escape to the code that
// logs, nor lose the message: the raw text is written, still with its prefix and newline.
TEST(DefaultFormatterArgs, MalformedRuntimeFormatIsWrittenAsIs) {
  LogRecord rec;
  rec.Level = 30;
  rec.Msg = "bad {";
  EXPECT_EQ(DefaultFormatter(20, rec), "WARN   : bad {\n");
}

}  // namespace
}  // namespace tovrik::tklog

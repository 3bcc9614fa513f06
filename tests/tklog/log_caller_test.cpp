/*
 * Follows records from LogCaller, the wrappers such as Warn, and SetLogLevel through the level
 * filter and the formatter to one of two streams. Level, streams and formatter are process-wide,
 * so a LogCapture is made before anything is logged and limits the change to its own lifetime.
 * Tests of what a formatter receives install Record, which copies the fields into the global seen,
 * and the fixture resets both around each test. The expected text combines the rules for prefixes,
 * routing and filtering.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>

#include "support/log_capture.h"
#include "tklog/log_record.h"
#include "tklog/tklog.h"
#include "util/error.h"

namespace tovrik::tklog {
namespace {

using testutil::LogCapture;

// The source location is taken here, so a record names this helper and not the test that called
// it. That does no harm in tests that print no call site.
void Log(Level level, fmt::string_view msg, const util::Error* err = nullptr) {
  LogCaller(level, std::source_location::current(), err, msg, {});
}

struct StreamCase {
  Level level;
  std::string line;  // the record "m" at current level 0
  bool toOut;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.level; }

class LevelStream : public ::testing::TestWithParam<StreamCase> {};

// A current level of 0 lets all the listed levels through and gives INFO and OUT their prefix. The
// second check catches a record that goes to the wrong stream or to both.
TEST_P(LevelStream, GoesToItsStreamWithItsPrefix) {
  const StreamCase& c = GetParam();
  LogCapture cap(0);
  Log(c.level, "m");
  EXPECT_EQ(c.toOut ? cap.Out() : cap.Err(), c.line);
  EXPECT_EQ(c.toOut ? cap.Err() : cap.Out(), "");
}

// Only 20 and 22 go to the out stream. SECINFO, at 21, lies between them and goes to the other, so
// the choice is made by single levels and not by a range.
INSTANTIATE_TEST_SUITE_P(
    AllNamedLevels, LevelStream,
    ::testing::Values(
        StreamCase{0, "NOTSET : m\n", false}, StreamCase{10, "DEBUG  : m\n", false},
        StreamCase{11, "SECDEBUG   : m\n", false}, StreamCase{15, "VERBOSE: m\n", false},
        StreamCase{16, "SECVERBOSE : m\n", false}, StreamCase{20, "INFO   : m\n", true},
        StreamCase{21, "SECINFO: m\n", false}, StreamCase{22, "OUT    : m\n", true},
        StreamCase{25, "SERV   : m\n", false}, StreamCase{29, "ERROUT : m\n", false},
        StreamCase{30, "WARN   : m\n", false}, StreamCase{31, "SECWARN: m\n", false},
        StreamCase{40, "ERROR  : m\n", false}, StreamCase{41, "SECERROR   : m\n", false},
        StreamCase{42, "DENIED : m\n", false}, StreamCase{50, "CRITICAL   : m\n", false},
        StreamCase{51, "SECCRITICAL: m\n", false}));

// Level 12 borrows the name of 15 but is filtered as 12. At a current level of 13 it is dropped,
// although 15 would have passed.
TEST(LogCaller, FiltersByTheRecordsOwnNumber) {
  {
    LogCapture cap(11);
    Log(12, "twelve");
    EXPECT_EQ(cap.Err(), "VERBOSE: twelve\n");
  }
  {
    LogCapture cap(12);
    Log(12, "twelve");
    EXPECT_EQ(cap.Err(), "VERBOSE: twelve\n");
  }
  {
    LogCapture cap(13);
    Log(12, "twelve");
    EXPECT_EQ(cap.Err(), "");
    EXPECT_EQ(cap.Out(), "");
  }
}

TEST(LogCaller, UnknownCallSiteShowsInTheErrorAppendix) {
  LogCapture cap(DEBUG);
  const util::Error err("boom");
  LogCaller(WARN, std::source_location{}, &err, "failed", {});
  EXPECT_EQ(cap.Err(), "WARN   : failed\n[unknown]:0\nboom\n");
}

TEST(LogCaller, WritesEachRecordInOneWrite) {
  // A sequenced-packet socket keeps the boundary of every write.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  LogCapture cap(DEBUG);
  // Replaces the memory files of the capture, whose destructor later puts the standard streams
  // back. Both streams share one socket, so the ERROR and the INFO record arrive at one reader in
  // the order they were logged.
  SetStreams(fds[0], fds[0]);
  const util::Error err("boom");
  LogCaller(ERROR, std::source_location{}, &err, "first\nsecond", {});
  Info("done");
  char buf[256];
  // Each recv returns one packet, so a record written in pieces would come back cut short.
  // MSG_DONTWAIT turns a missing record into a failure instead of a hang.
  ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "ERROR  : first\nsecond\n[unknown]:0\nboom\n");
  n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "INFO   : done\n");
  // Nothing is left: two records made exactly two writes.
  EXPECT_LT(recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), 0);
  close(fds[0]);
  close(fds[1]);
}

// Debug and Verbose, at 10 and 15, fall below 20 and leave no trace. Info is written bare because
// the current level is exactly INFO.
TEST(Wrappers, AtTheDefaultLevel) {
  LogCapture cap(INFO);
  Debug("debug {}", 1);
  Verbose("verbose {}", 2);
  Info("info {}", "text");
  Warn("warn {}", 3);
  // The error fills the placeholder as an ordinary argument, so no further lines follow the
  // message.
  Error("error {}", util::Error("cause"));
  EXPECT_EQ(cap.Out(), "info text\n");
  EXPECT_EQ(cap.Err(), "WARN   : warn 3\nERROR  : error cause\n");
}

TEST(Wrappers, AtDebugEveryRecordIsPrefixed) {
  LogCapture cap(DEBUG);
  Debug("debug {}", 1);
  Verbose("verbose {}", 2);
  Info("info {}", "text");
  Warn("warn");
  Error("error");
  EXPECT_EQ(cap.Out(), "INFO   : info text\n");
  EXPECT_EQ(cap.Err(), "DEBUG  : debug 1\nVERBOSE: verbose 2\nWARN   : warn\nERROR  : error\n");
}

// A value that counts how often it is formatted.
struct Counted {
  // A pointer, so that formatting, which gets the value as const, can still count in the test's
  // own variable.
  int* formatted;
};

}  // namespace
}  // namespace tovrik::tklog

// A specialization of an fmt template cannot be declared inside tovrik::tklog, which is why the
// namespaces are closed above and opened again below. It has to come before the first use with
// Counted. The base class supplies the parsing of the format specification.
template <>
struct fmt::formatter<tovrik::tklog::Counted> : fmt::formatter<std::string_view> {
  auto format(const tovrik::tklog::Counted& c, fmt::format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace tovrik::tklog {
namespace {

// The filter has to come before the formatting, so a dropped record costs no rendering of its
// arguments. One that passes is formatted once, not once to measure and again to write.
TEST(Wrappers, FormatOnlyRecordsThatPassTheFilter) {
  LogCapture cap(INFO);
  int formatted = 0;
  const Counted value{&formatted};
  Debug("{}", value);
  Verbose("{}", value);
  EXPECT_EQ(formatted, 0);
  Warn("{}", value);
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(cap.Err(), "WARN   : counted\n");
}

// What the installed formatter was handed, read while the record is alive.
struct Seen {
  int calls = 0;
  Level current = 0;
  Level level = 0;
  std::string text;
  std::string file;
  // Here and in pc the starting value differs from the 0 reported for an unknown call site, so a
  // formatter that was never called cannot satisfy those checks.
  std::int64_t line = -1;
  std::uintptr_t pc = 1;
  const util::Error* err = nullptr;
  std::chrono::system_clock::time_point time;
};
// Global because Record is a plain function and has no object of its own to leave its findings in.
Seen seen;

// Renders the text and copies the file name during the call, as the arguments are not to be relied
// on once logging returns. The fixed return value lets a test see that the formatter's result is
// what gets written.
std::string Record(Level logLevel, const LogRecord& rec) {
  ++seen.calls;
  seen.current = logLevel;
  seen.level = rec.Level;
  seen.text = fmt::vformat(rec.Msg, rec.Args);
  seen.file = std::string(rec.File);
  seen.line = rec.Line;
  seen.pc = rec.Pc;
  seen.err = rec.Err;
  seen.time = rec.Time;
  return "custom\n";
}

class CustomFormatter : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    SetFormatter(Record);
  }
  // Null brings back the default formatter, so later tests do not end up in Record.
  void TearDown() override { SetFormatter(nullptr); }
};

TEST_F(CustomFormatter, WrappersCarryTheCallersFileAndLine) {
  LogCapture cap(DEBUG);
  const auto before = std::chrono::system_clock::now();
  Warn("at {}", 1);
  // Names the line directly above, so the two must stay together; the same holds for each pair
  // further down.
  const int warnLine = __LINE__ - 1;
  const auto after = std::chrono::system_clock::now();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.current, DEBUG);
  EXPECT_EQ(seen.level, WARN);
  EXPECT_EQ(seen.text, "at 1");
  EXPECT_EQ(seen.file, __FILE__);
  EXPECT_EQ(seen.line, warnLine);
  EXPECT_NE(seen.pc, 0u);
  EXPECT_EQ(seen.err, nullptr);
  // The record's time has to lie between the two clock readings, which shows that it is taken
  // during the call.
  EXPECT_LE(before, seen.time);
  EXPECT_LE(seen.time, after);
  EXPECT_EQ(cap.Err(), "custom\n");

  Debug("d");
  EXPECT_EQ(seen.line, __LINE__ - 1);
  Verbose("v");
  EXPECT_EQ(seen.line, __LINE__ - 1);
  Info("i");
  EXPECT_EQ(seen.line, __LINE__ - 1);
  Error("e");
  EXPECT_EQ(seen.line, __LINE__ - 1);
  EXPECT_EQ(seen.file, __FILE__);
  EXPECT_EQ(seen.calls, 5);
  // Of the five records only Info went to this stream, hence a single line.
  EXPECT_EQ(cap.Out(), "custom\n");
}

TEST_F(CustomFormatter, UnknownCallSite) {
  LogCapture cap(INFO);
  LogCaller(WARN, std::source_location{}, nullptr, "m", {});
  EXPECT_EQ(seen.file, "[unknown]");
  EXPECT_EQ(seen.line, 0);
  EXPECT_EQ(seen.pc, 0u);
}

// The capture starts at INFO and the message is a DEBUG one, so it can reach the formatter only if
// the new level is in force before it is logged. Its call site lies in tklog.cpp, not at the
// caller.
TEST_F(CustomFormatter, SetLogLevelLogsFromItsOwnBody) {
  LogCapture cap(INFO);
  SetLogLevel(DEBUG);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_NE(seen.file, __FILE__);
  EXPECT_TRUE(seen.file.ends_with("/tklog.cpp")) << seen.file;
  EXPECT_GT(seen.line, 0);
}

// The fixture has installed Record; a count of 0 shows that it is bypassed once null is set.
TEST_F(CustomFormatter, NullRestoresTheDefault) {
  LogCapture cap(INFO);
  SetFormatter(nullptr);
  Warn("plain");
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(cap.Err(), "WARN   : plain\n");
}

struct SetLevelCase {
  Level level;
  std::string err;
};

void PrintTo(const SetLevelCase& c, std::ostream* os) { *os << c.level; }

class SetLogLevelTest : public ::testing::TestWithParam<SetLevelCase> {};

// The level is stored exactly as given, without moving it to a registered number, even for 5 or
// -1.
TEST_P(SetLogLevelTest, SetsTheLevelAndLogsAtDebug) {
  const SetLevelCase& c = GetParam();
  LogCapture cap(INFO);
  SetLogLevel(c.level);
  EXPECT_EQ(CurrentLevel(), c.level);
  EXPECT_EQ(cap.Err(), c.err);
  EXPECT_EQ(cap.Out(), "");
}

// The message is a DEBUG record judged by the new level: it passes at 10, 5 and -1 and is dropped
// from 11 upwards, where the expected text is empty. The name shown is the effective one, so 5
// reads DEBUG and -1 reads NOTSET.
INSTANTIATE_TEST_SUITE_P(
    Levels, SetLogLevelTest,
    ::testing::Values(SetLevelCase{10, "DEBUG  : Set log level to: 10, DEBUG\n"},
                      SetLevelCase{5, "DEBUG  : Set log level to: 5, DEBUG\n"},
                      SetLevelCase{-1, "DEBUG  : Set log level to: -1, NOTSET\n"},
                      SetLevelCase{11, ""}, SetLevelCase{15, ""}, SetLevelCase{20, ""},
                      SetLevelCase{60, ""}));

}  // namespace
}  // namespace tovrik::tklog

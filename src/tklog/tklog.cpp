#include "tklog/tklog.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tklog/level_table.h"
#include "tklog/log_record.h"
#include "util/error.h"
#include "util/write_all.h"

namespace tovrik::tklog {

// The table comes first: the named levels below register into it while this
// translation unit is initialised, in the order written here. Made with room
// for all of them, and registered in ascending order, each one is appended.
namespace detail {
namespace {
constexpr std::size_t kNamedLevels = 17;
template <typename T>
std::vector<T> FirstEntry(T value) {
  std::vector<T> table;
  table.reserve(kNamedLevels);
  table.push_back(std::move(value));
  return table;
}
}  // namespace
std::vector<Level> levelNums = FirstEntry<Level>(0);
std::vector<std::string> levelNames = FirstEntry<std::string>("NOTSET");
}  // namespace detail

const Level DEBUG = SetLevelName(10, "DEBUG");
const Level SECDEBUG = SetLevelName(11, "SECDEBUG");
const Level VERBOSE = SetLevelName(15, "VERBOSE");
const Level SECVERBOSE = SetLevelName(16, "SECVERBOSE");
const Level INFO = SetLevelName(20, "INFO");
const Level SECINFO = SetLevelName(21, "SECINFO");
const Level OUT = SetLevelName(22, "OUT");
const Level SERV = SetLevelName(25, "SERV");
const Level ERROUT = SetLevelName(29, "ERROUT");
const Level WARN = SetLevelName(30, "WARN");
const Level SECWARN = SetLevelName(31, "SECWARN");
const Level ERROR = SetLevelName(40, "ERROR");
const Level SECERROR = SetLevelName(41, "SECERROR");
const Level DENIED = SetLevelName(42, "DENIED");
const Level CRITICAL = SetLevelName(50, "CRITICAL");
const Level SECCRITICAL = SetLevelName(51, "SECCRITICAL");

namespace detail {
Level logLevel = INFO;
}  // namespace detail

namespace {

int logOut = STDOUT_FILENO;
int logErr = STDERR_FILENO;
Formatter logFormatter = DefaultFormatter;

// The position of the first number at or above level, or the table's size.
std::size_t Bisect(Level level) {
  const auto& nums = detail::levelNums;
  return static_cast<std::size_t>(std::lower_bound(nums.begin(), nums.end(), level) - nums.begin());
}

bool GoesToOut(Level level) { return level == INFO || level == OUT; }

}  // namespace

Level SetLevelName(Level level, std::string_view name) {
  auto& nums = detail::levelNums;
  auto& names = detail::levelNames;
  const std::size_t pos = Bisect(level);
  const auto at = static_cast<std::ptrdiff_t>(pos);
  if (pos < nums.size() && nums[pos] == level) {
    names[pos] = std::string(name);
  } else {
    nums.insert(nums.begin() + at, level);
    names.insert(names.begin() + at, std::string(name));
  }
  return level;
}

LevelEntry EffectiveEntry(Level level) {
  std::size_t pos = Bisect(level);
  if (pos == detail::levelNums.size()) pos = detail::levelNums.size() - 1;
  return {pos, detail::levelNums[pos], detail::levelNames[pos]};
}

std::string_view LevelName(Level level) { return EffectiveEntry(level).name; }

Level CurrentLevel() { return detail::logLevel; }

void SetLogLevel(Level level) {
  detail::logLevel = level;
  Debug("Set log level to: {}, {}", level, LevelName(level));
}

void LogCaller(Level level, const std::source_location& where, const util::Error* err,
               fmt::string_view message, fmt::format_args args) {
  if (level < detail::logLevel) return;
  LogRecord rec;
  rec.Level = level;
  rec.Err = err;
  rec.Msg = message;
  rec.Args = args;
  rec.Pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  if (where.line() != 0) {
    rec.File = where.file_name();
    rec.Line = where.line();
  } else {
    rec.Pc = 0;
  }
  rec.Time = std::chrono::system_clock::now();
  const std::string text = logFormatter(detail::logLevel, rec);
  // Logging reports no failure to its caller.
  (void)util::WriteAll(GoesToOut(level) ? logOut : logErr, text);
}

std::string DefaultFormatter(Level logLevel, const LogRecord& rec) {
  std::string text;
  try {
    text = fmt::vformat(rec.Msg, rec.Args);
  } catch (const fmt::format_error&) {
    // Only a direct caller of LogCaller can pass an unchecked format; the
    // wrappers check theirs at compile time. Keep the record, unformatted.
    text = std::string(rec.Msg.data(), rec.Msg.size());
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  if (rec.Err != nullptr) {
    if (logLevel < VERBOSE) {
      text += rec.File;
      text += ':';
      text += std::to_string(rec.Line);
      text += '\n';
      text += rec.Err->message();
      text += '\n';
    } else {
      text += rec.Err->message();
      text += '\n';
    }
  }
  if (GoesToOut(rec.Level) && logLevel == INFO) return text;
  const std::string_view name = LevelName(rec.Level);
  // The name left-aligned in 7 columns, or 11 when longer than 7.
  std::string line(name);
  line.resize(std::max(line.size(), name.size() > 7 ? std::size_t{11} : std::size_t{7}), ' ');
  line += ": ";
  line += text;
  return line;
}

void SetFormatter(Formatter formatter) {
  logFormatter = formatter != nullptr ? formatter : DefaultFormatter;
}

void SetStreams(int outFd, int errFd) {
  logOut = outFd;
  logErr = errFd;
}

}  // namespace tovrik::tklog

fmt::format_context::iterator fmt::formatter<tovrik::util::Error>::format(
    const tovrik::util::Error& e, fmt::format_context& ctx) const {
  const std::string& message = e.message();
  return std::copy(message.begin(), message.end(), ctx.out());
}

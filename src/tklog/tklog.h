#pragma once

// The leveled logger: a table of named levels, the current level, a formatter
// and two output streams. A record below the current level costs one integer
// comparison: the call site is a compile-time constant and the message is
// formatted only by the formatter, for records that pass the filter.

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace tovrik::util {
class Error;
}  // namespace tovrik::util

namespace tovrik::tklog {

using Level = std::int64_t;

// The named levels, registered at start-up in the logger's own translation
// unit. Read them only after static initialisation (from main onwards).
extern const Level DEBUG;
extern const Level SECDEBUG;
extern const Level VERBOSE;
extern const Level SECVERBOSE;
extern const Level INFO;
extern const Level SECINFO;
extern const Level OUT;
extern const Level SERV;
extern const Level ERROUT;
extern const Level WARN;
extern const Level SECWARN;
extern const Level ERROR;
extern const Level SECERROR;
extern const Level DENIED;
extern const Level CRITICAL;
extern const Level SECCRITICAL;

/// One record as the formatter sees it (tklog/log_record.h).
struct LogRecord;

using Formatter = std::string (*)(Level logLevel, const LogRecord& rec);

namespace detail {
extern Level logLevel;
}  // namespace detail

/// Registers name for level and returns level.
Level SetLevelName(Level level, std::string_view name);

/// The first entry whose number is at or above level, or the last entry.
struct LevelEntry {
  std::size_t position;
  Level number;
  std::string_view name;
};
LevelEntry EffectiveEntry(Level level);
std::string_view LevelName(Level level);

inline bool EnabledForLevel(Level level) { return level >= detail::logLevel; }
Level CurrentLevel();

/// Makes level the current level and logs that at DEBUG.
void SetLogLevel(Level level);

/// The core entry point. The call site is passed in rather than found by
/// walking the stack: a wrapper hands over the location of the statement
/// that called it.
void LogCaller(Level level, const std::source_location& where, const util::Error* err,
               fmt::string_view message, fmt::format_args args);

std::string DefaultFormatter(Level logLevel, const LogRecord& rec);

/// Replaces the formatter; nullptr restores DefaultFormatter.
void SetFormatter(Formatter formatter);
/// Redirects INFO/OUT records and all other records to the given descriptors.
void SetStreams(int outFd, int errFd);

/// A message format checked at compile time, carrying its call site.
template <typename... Args>
struct Format {
  template <typename S>
  consteval Format(const S& s,  // NOLINT(google-explicit-constructor)
                   std::source_location loc = std::source_location::current())
      : str(s), where(loc) {}
  fmt::format_string<Args...> str;
  std::source_location where;
};

namespace detail {
template <typename... Args>
inline void Log(Level level, const Format<Args...>& f, const Args&... args) {
  if (level < logLevel) return;
  LogCaller(level, f.where, nullptr, f.str, fmt::make_format_args(args...));
}
}  // namespace detail

template <typename... Args>
inline void Debug(Format<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Log<Args...>(DEBUG, f, args...);
}
template <typename... Args>
inline void Verbose(Format<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Log<Args...>(VERBOSE, f, args...);
}
template <typename... Args>
inline void Info(Format<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Log<Args...>(INFO, f, args...);
}
template <typename... Args>
inline void Warn(Format<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Log<Args...>(WARN, f, args...);
}
template <typename... Args>
inline void Error(Format<std::type_identity_t<Args>...> f, const Args&... args) {
  detail::Log<Args...>(ERROR, f, args...);
}

}  // namespace tovrik::tklog

/// Errors format as their message.
template <>
struct fmt::formatter<tovrik::util::Error> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  fmt::format_context::iterator format(const tovrik::util::Error& e,
                                       fmt::format_context& ctx) const;
};

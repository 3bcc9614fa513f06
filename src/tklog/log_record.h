#pragma once

// What a formatter is given (tklog.h's SetFormatter).

#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "tklog/tklog.h"

namespace tovrik::tklog {

/// One record as the formatter sees it; made anew per call that passes the filter.
struct LogRecord {
  tklog::Level Level = 0;
  const util::Error* Err = nullptr;  ///< an error to append, or none
  fmt::string_view Msg;              ///< the message format
  fmt::format_args Args;             ///< the values for the placeholders of Msg
  std::uintptr_t Pc = 0;             ///< a code address at the call site, or 0
  std::string_view File = "[unknown]";
  std::int64_t Line = 0;
  std::chrono::system_clock::time_point Time;
};

}  // namespace tovrik::tklog

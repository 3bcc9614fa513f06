#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tovrik::util {

/// True for anything at path but a directory; a symbolic link counts as a
/// file whatever it points to. False for an empty or missing path.
bool IsFile(const std::string& path);

/// Runs command (looked up through PATH when it has no slash) with the
/// argument vector command + a, attached to this process's standard streams,
/// and waits for it. Never goes through a shell.
Status ExecInteractive(const std::string& command, const std::vector<std::string>& a);

/// Restarts and then enables the systemd unit through systemctl.
Status SystemdStart(const std::string& systemdName);

/// An optional switch read as false when absent.
inline bool BoolP(const std::optional<bool>& p) { return p.value_or(false); }

/// Writes all of text to fd with write(2), retrying on short writes and EINTR.
/// Returns false when the write failed, errno telling why.
bool WriteAll(int fd, std::string_view text);

}  // namespace tovrik::util

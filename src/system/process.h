#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace tovrik::system {

/// Runs command (looked up through PATH when it has no slash) with the
/// argument vector command + a, attached to this process's standard streams,
/// and waits for it. Never goes through a shell.
util::Status ExecInteractive(const std::string& command, const std::vector<std::string>& a);

/// Restarts and then enables the systemd unit through systemctl.
util::Status SystemdStart(const std::string& systemdName);

}  // namespace tovrik::system

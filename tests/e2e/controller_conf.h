#pragma once

// Configuration texts for the end-to-end tests: the loopback address alone,
// the network settings the host completes it with, and a file for tests that
// run the service steps.

#include <string>

namespace tovrik::e2e {

/// The loopback interface holds 127.0.0.1/8, so a file that gives only this
/// address gets netmask and network from the host and is written back.
inline const std::string kWithoutNetmask = "ipaddr: 127.0.0.1\n";
/// The network settings of that address, completed, as the file starts once
/// written back.
inline const std::string kLoopbackNetwork =
    "ipaddr: 127.0.0.1\n"
    "netmask: 255.0.0.0\n"
    "network: 127.0.0.0\n";

/// A file for tests that run the service steps: complete network settings
/// (so nothing is written back) and a system configuration folder inside the
/// test's own temporary folder. serverLines are the lines of the "tovrik"
/// section, each indented by two blanks; sysconfdir is where the key store
/// goes below.
inline std::string ControllerConf(const std::string& sysconfdir, const std::string& serverLines,
                                  const std::string& more = "") {
  return kLoopbackNetwork + "tovrik:\n" +
         (serverLines.empty() ? std::string("  port: 9873\n") : serverLines) + more +
         "paths:\n"
         "  sysconfdir: " +
         sysconfdir + "\n";
}

}  // namespace tovrik::e2e

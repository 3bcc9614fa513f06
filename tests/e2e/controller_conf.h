#pragma once

// A configuration file for tests that run the service steps: complete network
// settings (so nothing is written back) and a system configuration folder
// inside the test's own temporary folder.

#include <string>

namespace tovrik::e2e {

/// serverLines are the lines of the "tovrik" section, each indented by two
/// blanks; sysconfdir is where the key store goes below.
inline std::string ControllerConf(const std::string& sysconfdir, const std::string& serverLines,
                                  const std::string& more = "") {
  return "ipaddr: 127.0.0.1\n"
         "netmask: 255.0.0.0\n"
         "network: 127.0.0.0\n"
         "tovrik:\n" +
         (serverLines.empty() ? std::string("  port: 9873\n") : serverLines) + more +
         "paths:\n"
         "  sysconfdir: " +
         sysconfdir + "\n";
}

}  // namespace tovrik::e2e

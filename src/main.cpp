// The tovrik control tool: builds the command tree, runs the command line and
// reports a failure once.

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "commands/root.h"
#include "util/write_all.h"

namespace {

int Fail(const std::string& message, bool debug) {
  (void)tovrik::util::WriteAll(2, "ERROR: " + message + "\n");
  if (debug) (void)tovrik::util::WriteAll(1, "\nSTACK TRACE: " + message + "\n");
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG and is reported
  // like any failure, instead of killing the tool halfway through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  tovrik::commands::GlobalOptions options;
  try {
    // The tree lives until the process ends: freeing it node by node on the
    // way out would cost more than the rest of a short run does. The static
    // pointer keeps it reachable, so a leak checker does not count it.
    static tovrik::cli::Command* const root = tovrik::commands::RootCommand(options).release();
    const std::vector<std::string> words(argv + 1, argv + argc);
    const tovrik::util::Status status = tovrik::cli::Execute(*root, words);
    if (status.ok()) return 0;
    return Fail(status.error().message(), options.debug);
  } catch (const std::exception& e) {
    return Fail(e.what(), options.debug);
  } catch (...) {
    return Fail("unexpected failure", options.debug);
  }
}

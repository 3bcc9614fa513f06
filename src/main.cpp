// The tovrik control tool: builds the command tree, runs the command line and
// reports a failure once.

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "control/root.h"
#include "util/util.h"

namespace {

int Fail(const std::string& message) {
  using tovrik::util::WriteAll;
  (void)WriteAll(2, "ERROR: " + message + "\n");
  if (tovrik::control::DebugFlag) (void)WriteAll(1, "\nSTACK TRACE: " + message + "\n");
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit then fails with EFBIG and is reported
  // like any failure, instead of killing the tool halfway through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    tovrik::cli::Command& root = tovrik::control::BuildRootCommand();
    const std::vector<std::string> words(argv + 1, argv + argc);
    tovrik::util::Status status = tovrik::cli::Execute(root, words);
    if (status.ok()) return 0;
    return Fail(status.error().message());
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}

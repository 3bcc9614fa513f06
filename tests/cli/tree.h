#pragma once

// The framework's test tree with a minimal layout of the tests' own: a help
// page is the command's text between empty lines; usage texts are the
// framework's.

#include <string>

#include "cli/command.h"
#include "support/command_tree.h"
#include "support/memory_file.h"

namespace tovrik::cli::testing {

using Capture = testutil::MemoryFile;

struct Tree : testutil::CommandTree {
  Tree() {
    root.SetHelpTemplate([](Command& cmd) {
      return "\n" + (cmd.longText.empty() ? cmd.shortText : cmd.longText) + "\n";
    });
  }
};

}  // namespace tovrik::cli::testing

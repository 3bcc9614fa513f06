#pragma once

// A small command tree for the tests of the command framework and of the
// tool's layouts. It installs no layout: each area sets the one it tests.
// What the framework writes goes to out.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/complete.h"
#include "support/memory_file.h"

namespace tovrik::testutil {

// prog                   persistent: -v/--verbose, --name string, --level int, --secret (hidden)
//   build [target]       own: -f/--force, -j/--jobs int, --label string; a completion rule
//     deep               any words
//   serve                any words, gets " [flags]"
//   ghost                hidden
//   topic                a help topic (no run function, no children)
struct CommandTree {
  bool verbose = false;
  std::string name;
  std::int64_t level = 0;
  bool secret = false;
  bool force = false;
  std::int64_t jobs = 0;
  std::string label;
  std::vector<std::string> calls;  // "hook:<command>", "run:<command> <args>"
  std::string hookFailure;         // the hook fails with this message when set

  cli::Command root{{.use = "prog COMMAND [options]",
                     .shortText = "Prog",
                     .longText = "Runs the test program.\n\n",
                     .args = cli::ArgRule::kNone,
                     .silenceErrors = true,
                     .silenceUsage = true,
                     .useLineAsWritten = true}};
  cli::Command build{{.use = "build [target]",
                      .shortText = "Build things",
                      .longText = "Builds things.",
                      .args = cli::ArgRule::kNone,
                      .useLineAsWritten = true}};
  cli::Command deep{{.use = "deep", .shortText = "Go deeper", .args = cli::ArgRule::kAny}};
  cli::Command serve{{.use = "serve", .shortText = "Serve things", .args = cli::ArgRule::kAny}};
  cli::Command ghost{{.use = "ghost", .shortText = "Not listed", .hidden = true}};
  cli::Command topic{{.use = "topic", .shortText = "About topics"}};
  MemoryFile out;

  CommandTree() {
    auto record = [this](cli::Command& cmd, const cli::Args& args) -> util::Status {
      std::string call = "run:" + std::string(cmd.Name());
      for (const auto& a : args) call += " " + a;
      calls.push_back(call);
      return util::Ok();
    };
    root.persistentPreRun = [this](cli::Command& cmd, const cli::Args&) -> util::Status {
      calls.push_back("hook:" + std::string(cmd.Name()));
      if (!hookFailure.empty()) return util::Error(hookFailure);
      return util::Ok();
    };
    build.run = deep.run = serve.run = ghost.run = record;
    build.completion = [](cli::Command&, const cli::Args&, const std::string& toComplete) {
      cli::Completions c{.candidates = {}, .directive = cli::Directive::kNoFiles};
      for (const char* t : {"all", "docs", "tests"}) {
        if (std::string(t).starts_with(toComplete)) c.candidates.push_back({t, ""});
      }
      return c;
    };
    cli::OptionSet& global = root.PersistentOptions();
    global.Switch(&verbose, "verbose", 'v', false, "verbose output");
    global.Text(&name, "name", '\0', "", "a name");
    global.Integer(&level, "level", '\0', 0, "a level");
    global.Switch(&secret, "secret", '\0', false, "not shown").hidden = true;
    build.Options().Switch(&force, "force", 'f', false, "force it");
    build.Options().Integer(&jobs, "jobs", 'j', 0, "parallel jobs");
    build.Options().Text(&label, "label", '\0', "x", "a label\nover two lines");
    root.AddCommand(build);
    build.AddCommand(deep);
    root.AddCommand(serve);
    root.AddCommand(ghost);
    root.AddCommand(topic);
    root.SetOutput(out.fd());
  }
};

}  // namespace tovrik::testutil

#pragma once

// A small command tree of its own for the framework's tests, rendered with
// the tool's layouts, and a capture of what the framework writes.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/complete.h"
#include "control/layout.h"

namespace tovrik::cli::testing {

/// A memory file standing in for standard output.
class Capture {
 public:
  Capture() : fd_(memfd_create("out", 0)) {}
  ~Capture() { close(fd_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int fd() const { return fd_; }
  std::string text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buf, sizeof buf, at);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// prog                   persistent: -v/--verbose, --name string, --level int, --secret (hidden)
//   build [target]       own: -f/--force, -j/--jobs int, --label string; a completion rule
//     deep               any words
//   serve                any words, gets " [flags]"
//   ghost                hidden
//   topic                a help topic (no run function, no children)
struct Tree {
  bool verbose = false;
  std::string name;
  std::int64_t level = 0;
  bool secret = false;
  bool force = false;
  std::int64_t jobs = 0;
  std::string label;
  std::vector<std::string> calls;  // "hook:<command>", "run:<command> <args>"
  std::string hookFailure;         // the hook fails with this message when set

  Command root{{.use = "prog COMMAND [options]",
                .shortText = "Prog",
                .longText = "Runs the test program.\n\n",
                .args = ArgRule::kNone,
                .silenceErrors = true,
                .silenceUsage = true,
                .useLineAsWritten = true}};
  Command build{{.use = "build [target]",
                 .shortText = "Build things",
                 .longText = "Builds things.",
                 .args = ArgRule::kNone,
                 .useLineAsWritten = true}};
  Command deep{{.use = "deep", .shortText = "Go deeper", .args = ArgRule::kAny}};
  Command serve{{.use = "serve", .shortText = "Serve things", .args = ArgRule::kAny}};
  Command ghost{{.use = "ghost", .shortText = "Not listed", .hidden = true}};
  Command topic{{.use = "topic", .shortText = "About topics"}};
  Capture out;

  Tree() {
    auto record = [this](Command& cmd, const Args& args) -> util::Status {
      std::string call = "run:" + cmd.Name();
      for (const auto& a : args) call += " " + a;
      calls.push_back(call);
      return {};
    };
    root.persistentPreRun = [this](Command& cmd, const Args&) -> util::Status {
      calls.push_back("hook:" + cmd.Name());
      if (!hookFailure.empty()) return util::Error(hookFailure);
      return {};
    };
    build.run = deep.run = serve.run = ghost.run = record;
    build.completion = [](Command&, const Args&, const std::string& toComplete) {
      Completions c{.candidates = {}, .directive = Directive::kNoFiles};
      for (const char* t : {"all", "docs", "tests"}) {
        if (std::string(t).starts_with(toComplete)) c.candidates.push_back({t, ""});
      }
      return c;
    };
    OptionSet& global = root.PersistentOptions();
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
    root.SetUsageTemplate(control::UsageTemplate);
    root.SetHelpTemplate(control::HelpTemplate);
    root.SetOutput(out.fd());
  }
};

}  // namespace tovrik::cli::testing

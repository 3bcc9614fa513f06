// Runs commands in turn, one run of each per sweep, and prints the CPU time
// (user and system, as the kernel accounts it to the child) of every run:
// "sweep command microseconds" per line. Each sweep starts one command later
// than the one before, so that no command always follows the same one, and
// the commands see the same state of a busy machine. The first sweeps warm
// the caches and are not printed. Output of the commands goes to /dev/null.
//
//   startup_runner SWEEPS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmupSweeps = 5;

double Microseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

// The CPU time of one run of the command, or a negative value when it could
// not be started or did not exit with 0.
double RunOnce(std::vector<char*>& command, const posix_spawn_file_actions_t& actions) {
  pid_t pid = 0;
  if (posix_spawn(&pid, command[0], &actions, nullptr, command.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr,
                 "usage: startup_runner SWEEPS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
    return 2;
  }
  const int sweeps = std::atoi(argv[1]);
  std::vector<std::vector<char*>> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  for (auto& command : commands) {
    if (command.empty()) {
      std::fprintf(stderr, "startup_runner: an empty command\n");
      return 2;
    }
    command.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const int count = static_cast<int>(commands.size());
  for (int sweep = -kWarmupSweeps; sweep < sweeps; ++sweep) {
    for (int k = 0; k < count; ++k) {
      const int c = (k + (sweep + kWarmupSweeps)) % count;
      const double us = RunOnce(commands[static_cast<size_t>(c)], actions);
      if (us < 0) {
        std::fprintf(stderr, "startup_runner: %s failed\n", commands[static_cast<size_t>(c)][0]);
        return 1;
      }
      if (sweep >= 0) std::printf("%d %d %.0f\n", sweep, c, us);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return 0;
}

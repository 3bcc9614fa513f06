#include "system/process.h"

#include <fmt/core.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "system/retry.h"
#include "tklog/tklog.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace tovrik::system {

using util::Error;
using util::Result;
using util::Status;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The path to run for command: command itself when it names a path, else
// the first executable file of that name in an absolute folder of the search
// path. Empty and relative entries name the working folder, which a tool run
// as root must not take programs from, so they are skipped.
Result<std::string> LookPath(const std::string& command) {
  if (command.find('/') != std::string::npos) return command;
  const char* env = std::getenv("PATH");
  std::string dirs;
  if (env != nullptr) {
    dirs = env;
  } else {
    dirs.resize(confstr(_CS_PATH, nullptr, 0));
    confstr(_CS_PATH, dirs.data(), dirs.size());
    dirs.resize(std::strlen(dirs.c_str()));
  }
  if (!command.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
      if (dir.starts_with('/')) {
        std::string candidate = dir + "/" + command;
        if (IsExecutableFile(candidate)) return candidate;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return Error(fmt::format("exec: \"{}\": executable file not found in PATH",
                           util::Printable(command)))
      .WithCode(ENOENT);
}

// Why name cannot go to systemctl as one unit name, or empty: one that
// begins with "-" would be taken for an option, and whitespace or a control
// character never belongs in a unit name.
std::string NotAUnitName(const std::string& name) {
  if (name.starts_with('-')) return "it begins with \"-\"";
  for (std::size_t i = 0; i < name.size();) {
    char32_t r = 0;
    const std::size_t len = util::DecodeUtf8(name, i, r);
    if (len == 0) {  // a byte that is no character: systemctl judges it
      ++i;
      continue;
    }
    const bool space = r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xa0 ||
                       r == 0x1680 || (r >= 0x2000 && r <= 0x200a) || r == 0x2028 || r == 0x2029 ||
                       r == 0x202f || r == 0x205f || r == 0x3000;
    if (space || r < 0x20 || (r >= 0x7f && r < 0xa0)) {
      return "it holds whitespace or control characters";
    }
    i += len;
  }
  return {};
}

std::string SignalName(int sig) {
  const char* description = strsignal(sig);
  std::string name = description != nullptr ? description : fmt::format("signal {}", sig);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

Status ExecInteractive(const std::string& command, const std::vector<std::string>& a) {
  std::string shown;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i > 0) shown += ' ';
    shown += util::Printable(a[i]);
  }
  tklog::Debug("ExecInteractive({}, [{}])", util::Printable(command), shown);
  Result<std::string> path = LookPath(command);
  if (!path.ok()) return path.error();

  std::vector<char*> argv;
  argv.reserve(a.size() + 2);
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const std::string& arg : a) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked: this
  // process ignores SIGXFSZ for its own file writes, the child must not.
  posix_spawnattr_t attr;
  if (const int rc = posix_spawnattr_init(&attr); rc != 0) return Error::System("exec", *path, rc);
  sigset_t defaults;
  sigset_t none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  int rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, path->c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::System("exec", *path, rc);

  int status = 0;
  if (Retry([&] { return waitpid(pid, &status, 0); }) < 0)
    return Error::System("wait", *path, errno);
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return util::Ok();
    return Error(fmt::format("exit status {}", WEXITSTATUS(status)));
  }
  // Without WUNTRACED the child has either exited or been killed.
  return Error("signal: " + SignalName(WTERMSIG(status)));
}

Status SystemdStart(const std::string& systemdName) {
  tklog::Debug("Setting up Systemd service: {}", util::Printable(systemdName));
  if (std::string why = NotAUnitName(systemdName); !why.empty()) {
    return Error(fmt::format("invalid systemd name {}: {}", util::Quote(systemdName), why));
  }
  if (Status st = ExecInteractive("systemctl", {"restart", systemdName}); !st.ok()) {
    return Error::Wrap("failed to run start cmd", st.error());
  }
  if (Status st = ExecInteractive("systemctl", {"enable", systemdName}); !st.ok()) {
    return Error::Wrap("failed to run enable cmd", st.error());
  }
  return util::Ok();
}

}  // namespace tovrik::system

/*
 * Runs a program in a forked child and gathers its two output streams and its exit status.
 * RunProgram first settles the child's environment, then resolves the program against the PATH in
 * it, and only then forks. The parent drains both pipes together until each reaches end of file
 * and waits for the child last, so a child that fills one pipe is not left blocked.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tovrik::testutil {
namespace {

// The test's own environment with the changes of opts applied.
std::map<std::string, std::string> ChildEnvironment(const RunOptions& opts) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Removal comes before setting, so a name in both opts.unset and opts.env ends up set.
  for (const auto& name : opts.unset) env.erase(name);
  for (const auto& [name, value] : opts.env) env[name] = value;
  if (!opts.pathPrefix.empty()) {
    auto path = env.find("PATH");
    // Folder /x before a PATH of /usr/bin gives /x:/usr/bin. An empty PATH gives /x alone, because
    // a trailing colon would add an empty entry, which means the working folder.
    env["PATH"] = path == env.end() || path->second.empty() ? opts.pathPrefix
                                                            : opts.pathPrefix + ":" + path->second;
  }
  return env;
}

// Finds program the way a shell would, through the child's PATH, so that a
// folder from pathPrefix wins.
std::string ResolveProgram(const std::string& program,
                           const std::map<std::string, std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  auto path = env.find("PATH");
  std::string dirs = path == env.end() ? "/usr/local/bin:/usr/bin:/bin" : path->second;
  std::stringstream stream(dirs);
  std::string dir;
  while (std::getline(stream, dir, ':')) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;  // execve fails and the child reports it
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("RunProgram: empty argument vector");
  auto env = ChildEnvironment(opts);
  std::string program = ResolveProgram(argv[0], env);

  // Build every C string before fork: the child only calls async-signal-safe
  // functions.
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText(argv);
  std::vector<char*> args;
  for (auto& text : argText) args.push_back(text.data());
  args.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  // Both ends close on execve; the copies that dup2 makes on 1 and 2 do not carry the flag and
  // stay open in the program.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Start the child as from a fresh shell: no signal ignored or blocked
    // because the test runner happened to have it so.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    // An ignored signal stays ignored across execve, so each is reset here; the calls for SIGKILL
    // and SIGSTOP fail, which does no harm.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), args.data(), envp.data());
    static const char failed[] = "RunProgram: execve failed\n";
    // Descriptor 2 is already the pipe, so this text reaches the caller in result.err, along with
    // status 127.
    ssize_t ignored = write(STDERR_FILENO, failed, sizeof failed - 1);
    (void)ignored;
    _exit(127);
  }
  // While the parent holds a write end, read never returns 0 and the loop below would not end.
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips a negative descriptor and sets its revents to 0, so a finished pipe is left
        // alone while the other goes on.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // SIGKILL, 9, gives 137, as a shell reports it.
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace tovrik::testutil

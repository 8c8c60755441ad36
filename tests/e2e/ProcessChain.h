#pragma once

// Runs a program together with everything it starts, however detached: the
// launcher hands over to the updater, which restarts the launcher, which
// runs Java. All of them inherit the write end of one pipe as standard
// output and error, so the pipe reaches its end exactly when the last of
// them has exited; that is when runChain returns, with everything they
// wrote.
//
// Test support: calls the operating system directly.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"

namespace e2e {

struct ChainResult {
  int exitCode = -1;      // the first program's exit status
  std::string output;     // standard output and error of the whole chain
  bool timedOut = false;  // the chain was still running at the deadline
};

// The command lines of the running processes whose command line contains
// text, with their ids.
// The command line of a process ("" once it has gone: a process may end
// while it is read, and the read then fails with ESRCH).
inline std::string commandLineOf(const std::string& pid) {
  std::string text;
  int fd = open(("/proc/" + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

inline std::map<pid_t, std::string> processesMentioning(const std::string& text) {
  std::map<pid_t, std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::string cmdline = commandLineOf(entry->d_name);
    for (auto& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(text) != std::string::npos) found[pid] = cmdline;
  }
  closedir(proc);
  return found;
}

// Kills every process whose command line contains text (a test's own
// temporary folder), so that a chain that hangs does not outlive its test.
inline void killMentioning(const std::string& text) {
  for (auto& [pid, cmdline] : processesMentioning(text)) kill(pid, SIGKILL);
}

// Calls whileRunning about every 20 ms while the chain runs (it may, for
// example, send a signal to one of the processes).
inline ChainResult runChain(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, int timeoutSeconds,
                            const std::string& killScope,
                            const std::function<void()>& whileRunning = nullptr) {
  ChainResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      killMentioning(killScope);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    }
    if (whileRunning) whileRunning();
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

}  // namespace e2e

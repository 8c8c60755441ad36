#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace fwtest {

struct RunResult {
  int exitCode = -1;  // exit status, or 128 + signal when killed
  std::string out;    // standard output
  std::string err;    // standard error
  bool timedOut = false;
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to / replacing the parent's
  std::string cwd;                         // working directory, "" for ours
  std::string input;                       // written to standard input
  int timeoutSeconds = 120;
};

// Runs program with args (args[0] is the program's own argv[0]), waits for
// it, and answers its exit code and output. Never through a shell.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {}) {
  TempDir io;
  const std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
  writeFile(inPath, options.input);
  RunResult result;
  // Everything the child needs is made before the fork: the child of a
  // process with other threads (a loopback server's) may only make calls
  // that take no lock, and an allocation may wait for ever on a lock that
  // another thread held at the fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!options.env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (auto& [k, v] : options.env) environment.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setpgid(0, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

inline std::string binDir() { return FERNWATCH_BIN_DIR; }
inline std::string libDir() { return FERNWATCH_LIB_DIR; }
inline std::string sourceDir() { return FERNWATCH_SOURCE_DIR; }

}  // namespace fwtest

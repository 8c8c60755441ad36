/*
 * Starts child programs with posix_spawn and waits for them, either on the calling thread or on a
 * detached one. A child can be reaped only once, so each pid belongs to just one of the two waits.
 * SIGINT and SIGQUIT link the two halves: the blocking wait ignores them in this process, and
 * since an ignored signal stays ignored across exec, the spawn resets both in the child.
 */
#include "osx/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "osx/ProcessMark.h"

namespace osx {

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options, int& error) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinFromNull)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.directory.empty()) {
    // File actions run in the child before the exec, so a relative program path is looked up from
    // this new directory.
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child begins with the default reactions to the terminal's
  // interrupt and quit, whatever this process does with them meanwhile.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  std::vector<std::string> environment = environmentForChildren();
  std::vector<char*> envp;
  // These pointers borrow from environment, which must be complete before they are taken and must
  // live until posix_spawn returns.
  for (auto& text : environment) envp.push_back(const_cast<char*>(text.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value itself; errno is not used.
  error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

bool ownsTerminalForeground() {
  for (int fd : {0, 1, 2}) {
    if (isatty(fd) == 1 && tcgetpgrp(fd) == getpgrp()) return true;
  }
  return false;
}

int waitIgnoringInterrupts(pid_t pid) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInterrupt {};
  struct sigaction oldQuit {};
  sigaction(SIGINT, &ignore, &oldInterrupt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  pid_t ended = -1;
  // A handler for another signal can interrupt waitpid with EINTR while the child still runs, so
  // only that error is retried.
  do {
    ended = waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return ended == pid ? status : -1;
}

void reapInBackground(pid_t pid) {
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace osx

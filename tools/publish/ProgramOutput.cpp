/*
 * Starts a program with its standard output and error on one pipe, collects the text until the
 * pipe ends, and then waits for the exit status. Reading comes before waiting because a child that
 * fills the pipe would block, and both sides would wait for each other.
 */
#include "ProgramOutput.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

ProgramOutput runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  ProgramOutput output;
  int fds[2];
  // The child keeps neither pipe end under its own number; the copies made below as 1 and 2 do not
  // carry the close-on-exec flag and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) return output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the writing end, read would not report the end of the output.
  close(fds[1]);
  if (error == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      output.text.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  if (error != 0) return output;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.started = true;
  if (WIFEXITED(status)) output.exitCode = WEXITSTATUS(status);
  // A program killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) output.exitCode = 128 + WTERMSIG(status);
  return output;
}

/*
 * Runs one child program for its owner. launch checks both paths, starts the program through
 * spawnProcess and keeps the process id; waitUntilExit blocks on that id and collects the exit
 * status once. A started child that was never waited for goes to reapInBackground on destruction.
 */
#include "osx/Task.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "osx/Exception.h"
#include "osx/Spawn.h"

namespace osx {

namespace {

void requireExecutable(const std::string& path) {
  if (!isExecutableFile(path)) {
    throw Exception("NSInvalidArgumentException", "launch path not accessible: " + path);
  }
}

void requireDirectory(const std::string& dir) {
  struct stat st;
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    throw Exception("NSInvalidArgumentException", "working directory doesn't exist: " + dir);
  }
}

}  // namespace

Task::~Task() {
  if (mPid > 0 && !mWaited) reapInBackground(mPid);
}

void Task::launch() {
  requireExecutable(mLaunchPath);
  requireDirectory(mDirectory);
  SpawnOptions options;
  options.directory = mDirectory;
  int error = 0;
  pid_t pid = spawnProcess(mLaunchPath, mArguments, options, error);
  if (pid < 0) throw Exception("NSInvalidArgumentException", std::strerror(error));
  mPid = pid;
}

int Task::waitUntilExit() {
  if (mPid <= 0 || mWaited) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR starts it again.
  while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
  }
  mWaited = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 answers 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace osx

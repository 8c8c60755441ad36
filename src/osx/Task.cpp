#include "osx/Task.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "osx/Exception.h"

extern char** environ;

namespace osx {

namespace {

void requireExecutable(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
      access(path.c_str(), X_OK) != 0) {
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
  // A task nobody waits for is reaped in the background, so that it leaves
  // no zombie behind while this process runs on.
  if (mPid > 0 && !mWaited) {
    pid_t pid = mPid;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

void Task::launch() {
  requireExecutable(mLaunchPath);
  requireDirectory(mDirectory);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(mLaunchPath.c_str()));
  for (auto& a : mArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!mDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, mDirectory.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, mLaunchPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Exception("NSInvalidArgumentException", std::strerror(rc));
  mPid = pid;
}

int Task::waitUntilExit() {
  if (mPid <= 0 || mWaited) return -1;
  int status = 0;
  while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
  }
  mWaited = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace osx

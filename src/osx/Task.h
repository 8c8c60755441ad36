#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace osx {

// Stand-in for a child-process task: a program started with arguments in a
// working directory, never through a shell. Standard input, output and error
// are inherited. Used from one thread.
class Task {
 public:
  Task() = default;
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void setCurrentDirectoryPath(const std::string& path) { mDirectory = path; }
  void setLaunchPath(const std::string& path) { mLaunchPath = path; }
  void setArguments(const std::vector<std::string>& args) { mArguments = args; }

  // Starts the program. Raises osx::Exception (name "NSInvalidArgumentException")
  // when the launch path is not an executable file or the directory is
  // unusable, and leaves no process behind.
  void launch();
  // Blocks until the started process has ended; answers its exit status
  // (128 + signal when killed, -1 when nothing was started).
  int waitUntilExit();

 private:
  std::string mDirectory;
  std::string mLaunchPath;
  std::vector<std::string> mArguments;
  pid_t mPid = -1;
  bool mWaited = false;
};

}  // namespace osx

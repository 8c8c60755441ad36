#pragma once

#include <memory>
#include <string>

#include "files/File.h"
#include "tasks/Task.h"

// Installs a downloaded Java runtime: unpacks "<archive>.lzma" to
// "<archive>.zip", the archive into "<runtimeDir>_tmp", renames that to
// runtimeDir (replacing a directory of that name), removes every other
// installed runtime and makes the runtime's programs executable. The
// settings' javaVersion must already name the runtime being installed.
//
// The unpacked directory counts as a runtime only when it holds the
// platform's Java launch library. Without one nothing installed is touched,
// so a failed unpack or move leaves the previous installation runnable, and
// the failure successor runs; a success leads to the success successor
// (either may be empty). A user who closes the window also leads to the
// failure successor; a close before the new runtime is in place removes it
// again (the other runtimes stay). Runs on the task runner's thread; the
// close handler it installs only sets an atomic flag and is removed before
// run returns.
class InstallJavaTask : public Task {
 public:
  InstallJavaTask(const std::string& archivePath, const File& runtimeDir,
                  std::shared_ptr<Task> successTask, std::shared_ptr<Task> failureTask,
                  LogFile& log, TaskFactory& factory);
  ~InstallJavaTask() override;

  // Always answers true; the chosen successor, if any, is queued to run next.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  bool unpackIntoPlace(Platform* platform);
  static bool isRuntime(const File& home, Platform* platform);
  void makeProgramsExecutable();

  File mArchive;
  std::unique_ptr<File> mRuntimeDir;
  std::shared_ptr<Task> mSuccessTask;
  std::shared_ptr<Task> mFailureTask;
};

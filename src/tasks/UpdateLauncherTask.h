#pragma once

#include <memory>
#include <string>

#include "install/InstallResult.h"
#include "tasks/Task.h"

// Applies a downloaded native launcher package through the platform's
// unpackUpdater, handing it the installation's places, the name of the
// runtime the package carries and the unpack the download (this task's
// origin) handed on while it arrived (Task::handedOn), and keeps its result.
// On Windows it then starts the native updater program with the running
// executable, the download and the Java arguments, and the run stops (the
// updater takes over); when that program cannot be started the next task,
// if set, is appended and the run goes on: that is the way of the Windows
// launcher this task is shared with, never taken by this macOS one
// (isWindows() is false in every build). Elsewhere a package installed
// answers the platform's isOSX() (true on macOS: the run goes on); a package
// not installed (the installation is kept) ends as a failed install of the
// runtime or the jar does: a full disk's sentence in `message`, the next
// task, if set, queued to run next as the failure successor, and true.
// Runs on the task runner's thread.
class UpdateLauncherTask : public Task {
 public:
  UpdateLauncherTask(const std::string& downloadPath, std::shared_ptr<Task> nextTask, LogFile& log,
                     TaskFactory& factory);
  ~UpdateLauncherTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

  // The package installation's result of the last run (done() before).
  const InstallResult& result() const { return mResult; }

 private:
  bool failed(TaskRunner& runner);
  bool startNativeUpdater(TaskRunner& runner, Platform* platform, Settings& settings);

  std::string mDownloadPath;
  std::shared_ptr<Task> mNextTask;
  InstallResult mResult;
};

#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Applies a downloaded native launcher package through the platform's
// unpackUpdater. On Windows it then starts the native updater program with
// the running executable, the download and the Java arguments, and the run
// stops (the updater takes over); when that program cannot be started the
// next task, if set, is appended and the run goes on. Elsewhere the answer is
// the platform's isOSX(). Runs on the task runner's thread; keeps no state.
class UpdateLauncherTask : public Task {
 public:
  UpdateLauncherTask(const std::string& downloadPath, std::shared_ptr<Task> nextTask, LogFile& log,
                     TaskFactory& factory);
  ~UpdateLauncherTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  bool startNativeUpdater(TaskRunner& runner, Platform* platform, Settings& settings);

  std::string mDownloadPath;
  std::shared_ptr<Task> mNextTask;
};

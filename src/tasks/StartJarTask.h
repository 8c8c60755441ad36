#pragma once

#include <memory>

#include "tasks/Task.h"

// Starts the application again after an update: opens the application
// bundle whose path follows the first "--nativePath" on the settings'
// command line through the workspace, passing it the settings' restart
// arguments (the command line the application had before it handed over,
// so that the restarted one hands the jar what a normal start does).
// Without a usable "--nativePath" value it logs "Can't start the
// application..." and starts nothing. A failed launch is not detected.
// Always answers true. Runs on the task runner's thread; keeps no state.
class StartJarTask : public Task {
 public:
  StartJarTask(LogFile& log, TaskFactory& factory);
  ~StartJarTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;
};

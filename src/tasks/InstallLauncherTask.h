#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Installs a downloaded launcher jar: unpacks basePath + "tmp.jar.lzma" into
// a staging folder beside the settings' launcherJar (install/Staging) and
// swaps it in place of the installed one (install/Swap, journaled in the
// settings' launcherDir). No digest is checked here (the download has
// checked the packed file, the installation check the jar).
//
// The installed jar is replaced only by a complete unpacked jar: not empty,
// and of the size the package's header announces when it announces one. It
// is set aside while the new one is renamed in, and put back when that
// rename fails. A failed installation keeps the
// previous launcher runnable, leaves no temporary files and leads to the
// failure successor; a success leads to the success successor (either may
// be empty). A user who closes the window does not undo an installation; it
// only selects the failure successor. Runs on the task runner's thread; the
// close handler it installs only sets an atomic flag and is removed before
// run returns.
class InstallLauncherTask : public Task {
 public:
  InstallLauncherTask(const std::string& basePath, std::shared_ptr<Task> successTask,
                      std::shared_ptr<Task> failureTask, LogFile& log, TaskFactory& factory);
  ~InstallLauncherTask() override;

  // Always answers true; the chosen successor, if any, is queued to run next.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  bool installJar(Platform* platform, Settings& settings);

  std::string mBasePath;
  std::shared_ptr<Task> mSuccessTask;
  std::shared_ptr<Task> mFailureTask;
};

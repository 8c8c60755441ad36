#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Installs a downloaded launcher jar: unpacks basePath + "tmp.jar.lzma" to
// basePath + "tmp.jar" and puts that in place of the settings' launcherJar.
// No digest is checked here (the download has checked the packed file).
//
// The installed jar is replaced only by a complete unpacked jar: not empty,
// and of the size the package's header announces when it announces one. It
// is set aside as launcherJar + ".previous" while the new one is moved in,
// and put back when that move fails. A failed installation keeps the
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

#include "tasks/InstallJavaTask.h"

#include <atomic>
#include <string>
#include <utility>

#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/DiskSpace.h"
#include "files/LogFile.h"
#include "install/InstallPaths.h"
#include "install/Installer.h"
#include "install/RuntimeKind.h"
#include "platform/Platform.h"
#include "platform/RuntimePrograms.h"
#include "tasks/CloseHandlerScope.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

InstallJavaTask::InstallJavaTask(const std::string& archivePath, const File& runtimeDir,
                                 std::shared_ptr<Task> successTask,
                                 std::shared_ptr<Task> failureTask, LogFile& log,
                                 TaskFactory& factory)
    : Task(log, factory),
      mArchive(archivePath),
      mRuntimeDir(std::make_unique<File>(runtimeDir)),
      mSuccessTask(std::move(successTask)),
      mFailureTask(std::move(failureTask)) {}

InstallJavaTask::~InstallJavaTask() = default;

bool InstallJavaTask::run(TaskRunner& runner, Platform* platform, Window& window,
                          Settings& settings, std::shared_ptr<Task>) {
  log << "Installing java" << std::endl;
  std::atomic<bool> stop{false};
  CloseHandlerScope closeHandler(window, [&stop] { stop = true; });
  window.setProgress(100);
  window.setStatusText("Setting up runtime");
  window.setDetailText("");
  window.setIndeterminate(true);

  // The runtime's life: unpacked into the staging folder beside the runtime
  // directory, checked there and made ready, then swapped in place of the
  // directory of that name (install/RuntimeKind). A failure, or a close
  // request before the swap, changes nothing that was installed.
  install::RuntimeKind runtime(install::RuntimeItem{mArchive.getPath(), mRuntimeDir->getPath(),
                                                    platform->getJavaExecutablePath(),
                                                    &makeRuntimeProgramsExecutable, &stop},
                               log);
  InstallResult& result = mResult;
  result = install::Installer(installpaths::journal(settings.launcherDir.getPath()), log)
               .install(runtime);
  bool installed = result.ok();
  if (!installed) {
    log << "Runtime not installed, keeping the installed runtimes: " << mRuntimeDir->getPath()
        << std::endl;
    log << "Runtime installation stopped at " << result.describe() << std::endl;
    if (std::string full = diskspace::sentenceIn(result.cause); !full.empty()) message = full;
  } else {
    platform->clearOldJREs(mRuntimeVersion.empty() ? settings.javaVersion : mRuntimeVersion,
                           entry::installPlaces(platform, settings));
    makeProgramsExecutable();
  }
  const std::shared_ptr<Task>& next = installed && !stop ? mSuccessTask : mFailureTask;
  if (next) runner.addTaskNext(next, shared_from_this());
  return true;
}

// The programs were made executable in staging; the line stays in the log.
void InstallJavaTask::makeProgramsExecutable() {
  log << "Java bin dir: " << File(*mRuntimeDir, "bin").getPath() << std::endl;
}

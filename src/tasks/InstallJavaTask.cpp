#include "tasks/InstallJavaTask.h"

#include <atomic>
#include <utility>

#include "entry/Settings.h"
#include "files/LogFile.h"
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

  bool installed = unpackIntoPlace(platform);
  if (installed && stop) mRuntimeDir->remove();
  if (!installed) {
    log << "Runtime not installed, keeping the installed runtimes: " << mRuntimeDir->getPath()
        << std::endl;
  } else if (!stop) {
    platform->clearOldJREs(settings.javaVersion, settings);
    makeProgramsExecutable();
  }
  const std::shared_ptr<Task>& next = installed && !stop ? mSuccessTask : mFailureTask;
  if (next) runner.addTaskNext(next, shared_from_this());
  return true;
}

// Unpacks the archive into "<runtimeDir>_tmp" and, when that holds a
// runtime, renames it to the runtime directory, replacing a directory of the
// same name. True when the new runtime is in place. The packed files and the
// temporary directory are gone afterwards; a package that gives no runtime
// changes nothing that was installed.
bool InstallJavaTask::unpackIntoPlace(Platform* platform) {
  File lzma(mArchive.getPath() + ".lzma");
  File zip(mArchive.getPath() + ".zip");
  File tmpDir(mRuntimeDir->getPath() + "_tmp");
  platform->unpackLZMA(lzma.getPath(), zip.getPath());
  lzma.remove();
  if (tmpDir.exist()) tmpDir.remove();
  platform->unpackZip(zip.getPath(), tmpDir.getPath());
  zip.remove();
  bool usable = isRuntime(tmpDir, platform);
  if (usable && mRuntimeDir->exist()) mRuntimeDir->remove();
  bool moved = usable && tmpDir.move(mRuntimeDir->getPath());
  if (tmpDir.exist()) tmpDir.remove();
  return moved;
}

// A runtime can start only when it holds the library that creates the
// virtual machine; an archive that was missing, corrupt or cut short gives a
// directory without it.
bool InstallJavaTask::isRuntime(const File& home, Platform* platform) {
  return File(home, platform->getJavaExecutablePath()).isFile();
}

void InstallJavaTask::makeProgramsExecutable() {
  log << "Java bin dir: " << File(*mRuntimeDir, "bin").getPath() << std::endl;
  makeRuntimeProgramsExecutable(*mRuntimeDir);
}

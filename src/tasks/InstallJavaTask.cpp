#include "tasks/InstallJavaTask.h"

#include <atomic>
#include <string>
#include <utility>

#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/DiskSpace.h"
#include "files/LogFile.h"
#include "install/ArchiveCheck.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "install/ItemUnpack.h"
#include "install/Staging.h"
#include "install/Swap.h"
#include "osx/FileSystemKillPoint.h"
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

  InstallResult result = unpackIntoPlace(platform, settings, stop);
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

// The life of the downloaded runtime: "<archive>.lzma" unpacked to
// "<archive>.zip", that unpacked into the staging folder beside the runtime
// directory, checked there (a runtime can start only with the library that
// creates the virtual machine; an archive that was missing, corrupt or cut
// short gives none), its programs made executable and its file sizes
// recorded, then swapped in place of the directory of that name. The packed
// files and the staging folder are gone afterwards; a failure, or a close
// request before the swap, changes nothing that was installed.
InstallResult InstallJavaTask::unpackIntoPlace(Platform* platform, Settings& settings,
                                               const std::atomic<bool>& stop) {
  File lzma(mArchive.getPath() + ".lzma");
  File zip(mArchive.getPath() + ".zip");
  Staging staging(mRuntimeDir->getPath());
  const std::string& staged = staging.stagedPath();
  osx::fileSystemKillPoint("runtime-downloaded");
  InstallResult result = itemunpack::lzma(lzma.getPath(), zip.getPath(), UnpackLimits{}, log);
  lzma.remove();
  osx::fileSystemKillPoint("runtime-unpacked-lzma");
  if (result.ok()) result = staging.prepare();
  if (result.ok()) result = itemunpack::zip(zip.getPath(), staged, UnpackLimits{}, log);
  if (result.ok()) result = checkArchiveEntries(zip.getPath());
  zip.remove();
  osx::fileSystemKillPoint("runtime-unpacked");
  if (result.ok()) result = itemchecks::runtime(staged, platform->getJavaExecutablePath());
  if (result.ok()) {
    makeRuntimeProgramsExecutable(File(staged));
    if (int error = itemchecks::recordSizes(staged)) {
      result =
          InstallResult::failed(InstallResult::Phase::Stage,
                                "sizes not recorded (error " + std::to_string(error) + ")", staged);
    }
  }
  if (result.ok() && stop) {
    result = InstallResult::failed(InstallResult::Phase::Swap, "closed by the user", staged);
  }
  std::string journal = installpaths::journal(settings.launcherDir.getPath());
  if (result.ok()) result = Swap(journal, "runtime", log).run({staging.swapItem()});
  if (!Swap::pending(journal)) staging.discard();
  return result;
}

// The programs were made executable in staging; the line stays in the log.
void InstallJavaTask::makeProgramsExecutable() {
  log << "Java bin dir: " << File(*mRuntimeDir, "bin").getPath() << std::endl;
}

/*
 * Describes the downloaded jar to the installer, runs it and queues the successor that fits the
 * outcome. The task does no file work itself: it gathers paths, expected digests and any jar
 * already unpacked into one item, and keeps the result for result(). The expected values must be
 * set before run, which copies them into that item.
 */
#include "tasks/InstallLauncherTask.h"

#include <atomic>
#include <optional>
#include <utility>

#include "entry/Settings.h"
#include "files/DiskSpace.h"
#include "files/LogFile.h"
#include "install/InstallPaths.h"
#include "install/Installer.h"
#include "install/JarKind.h"
#include "tasks/CloseHandlerScope.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

InstallLauncherTask::InstallLauncherTask(const std::string& basePath,
                                         std::shared_ptr<Task> successTask,
                                         std::shared_ptr<Task> failureTask, LogFile& log,
                                         TaskFactory& factory)
    : Task(log, factory),
      mBasePath(basePath),
      mSuccessTask(std::move(successTask)),
      mFailureTask(std::move(failureTask)) {}

InstallLauncherTask::~InstallLauncherTask() = default;

bool InstallLauncherTask::run(TaskRunner& runner, Platform*, Window& window, Settings& settings,
                              std::shared_ptr<Task> origin) {
  log << "Installing java launcher" << std::endl;
  // Declared before the close handler, which holds a reference to it and so must be destroyed
  // first.
  std::atomic<bool> stop{false};
  CloseHandlerScope closeHandler(window, [&stop] { stop = true; });
  window.setIndeterminate(true);
  window.setStatusText("Unpacking launcher");
  log << "Unpacking launcher" << std::endl;
  window.setDetailText("");
  window.setProgress(100);

  // The exchange empties the origin's handedOn, so the staged jar is taken over once and a second
  // run with that origin would not find it.
  install::JarItem item{installpaths::jarDownload(mBasePath),
                        settings.launcherJar.getPath(),
                        mExpectedSha1,
                        mExpectedSha256,
                        mExpectedSize,
                        origin ? std::exchange(origin->handedOn, std::nullopt) : std::nullopt};
  install::JarKind jar(std::move(item), log);
  mResult =
      install::Installer(installpaths::journal(settings.launcherDir.getPath()), log).install(jar);
  if (mResult.step != InstallResult::Step::Swap) {
    // Left in message for a successor that receives this task as its origin; chooseMessageText
    // puts a full disk before the successor's own text.
    if (std::string full = diskspace::sentenceIn(mResult.cause); !full.empty()) message = full;
  }
  // Stop is read only after the install: a jar swapped in with the window closed stays, yet
  // mFailureTask is chosen.
  const std::shared_ptr<Task>& next = mResult.ok() && !stop ? mSuccessTask : mFailureTask;
  if (next) runner.addTaskNext(next, shared_from_this());
  return true;
}

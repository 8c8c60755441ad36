#include "tasks/UpdateLauncherTask.h"

#include <list>
#include <utility>

#include "entry/Settings.h"
#include "files/File.h"
#include "platform/Platform.h"
#include "tasks/TaskRunner.h"

UpdateLauncherTask::UpdateLauncherTask(const std::string& downloadPath,
                                       std::shared_ptr<Task> nextTask, LogFile& log,
                                       TaskFactory& factory)
    : Task(log, factory), mDownloadPath(downloadPath), mNextTask(std::move(nextTask)) {}

UpdateLauncherTask::~UpdateLauncherTask() = default;

bool UpdateLauncherTask::run(TaskRunner& runner, Platform* platform, Window& window,
                             Settings& settings, std::shared_ptr<Task>) {
  bool windows = platform->isWindows();
  File input = windows ? settings.nativeUpdaterPath : File(mDownloadPath);
  platform->unpackUpdater(input, settings, window);
  if (!windows) return platform->isOSX();
  return startNativeUpdater(runner, platform, settings);
}

// Starts the native updater program with the running executable, the
// download and the Java arguments. Answers false once it runs (the updater
// takes over); when it cannot be started, appends the next task if there is
// one and answers true.
bool UpdateLauncherTask::startNativeUpdater(TaskRunner& runner, Platform* platform,
                                            Settings& settings) {
  std::list<std::string> args{settings.executablePath.getPath(), mDownloadPath};
  for (const std::string& argument : settings.getJavaArguments()) args.push_back(argument);
  File updater = settings.nativeUpdaterPath;
  bool started = updater.launchApplication(args, ".", false, log);
  if (!started && mNextTask) {
    runner.addTask(mNextTask, nullptr);
    return true;
  }
  return platform->isOSX();
}

#include "tasks/UpdateLauncherTask.h"

#include <list>
#include <optional>
#include <utility>

#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/DiskSpace.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "platform/PackageTarget.h"
#include "platform/Platform.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

UpdateLauncherTask::UpdateLauncherTask(const std::string& downloadPath,
                                       std::shared_ptr<Task> nextTask, LogFile& log,
                                       TaskFactory& factory)
    : Task(log, factory), mDownloadPath(downloadPath), mNextTask(std::move(nextTask)) {}

UpdateLauncherTask::~UpdateLauncherTask() = default;

bool UpdateLauncherTask::run(TaskRunner& runner, Platform* platform, Window& window,
                             Settings& settings, std::shared_ptr<Task> origin) {
  bool windows = platform->isWindows();
  File input = windows ? settings.nativeUpdaterPath : File(mDownloadPath);
  // The runtime the package carries goes under this name.
  const std::string runtimeVersion = settings.javaVersion;
  const install::Places places = entry::installPlaces(platform, settings);
  platform::PackageTarget target{
      places.appDir,  places.dataDir,
      runtimeVersion, settings.useJdk,
      settings.x64,   origin ? std::exchange(origin->handedOn, std::nullopt) : std::nullopt};
  mResult = platform->unpackUpdater(input, target, window);
  if (windows) return startNativeUpdater(runner, platform, settings);
  if (!mResult.ok()) return failed(runner);
  return platform->isOSX();
}

// The package was not installed, the installation that runs now is kept
// (the platform logged why): as after a failed install of the runtime or the
// jar, a full disk's sentence becomes the message, the next task (the
// failure successor here), if set, is queued to run next, and the run goes
// on.
bool UpdateLauncherTask::failed(TaskRunner& runner) {
  if (std::string full = diskspace::sentenceIn(mResult.cause); !full.empty()) message = full;
  if (mNextTask) runner.addTaskNext(mNextTask, shared_from_this());
  return true;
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

#include "tasks/commonMain.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <iostream>
#include <memory>

#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "install/FileTree.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/StartupRecovery.h"
#include "osx/ProcessMark.h"
#include "platform/Platform.h"
#include "tasks/DefualtTaskFactory.h"
#include "tasks/TaskRunner.h"

namespace {

// How long an updater waits for another one working on the same
// installation before it gives up.
const std::chrono::seconds kLockWait{30};

bool asksForClean(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--clean") != args.end();
}

void runUpdate(Platform* platform, Window* window, LogFile& log, Settings& settings) {
  DefualtTaskFactory factory(log);
  {
    TaskRunner runner(platform, *window, settings);
    runner.addTask(factory.createCheckConfigurationTask(), nullptr);
    runner.runTasks(nullptr);
    platform->closeWindow();
  }
}

}  // namespace

void commonMain(Platform* platform, Window* window, LogFile& log, std::vector<std::string>& args) {
  std::setlocale(LC_ALL, "");
  Settings settings(platform, args, Settings::Digests::Cached, &log);
  printRuntimeInfo(platform, log, settings);
  if (!settings.checkValidStartDirectory(platform)) return;
  InstallLock lock(installpaths::lock(settings.launcherDir.getPath()));
  if (!recoverAtStart(platform, settings, log, lock, kLockWait)) {
    log << "Another update of this installation is running; this one stops" << std::endl;
    return;
  }
  // The launcher this run restarts must not wait for this process to end
  // (it still holds the lock while it closes its window): it inherits this.
  osx::setProcessMark(kRestartedByUpdater, "1");
  platform->clearTmpFiles(settings);
  if (asksForClean(args)) {
    clean(platform);
    return;
  }
  runUpdate(platform, window, log, settings);
}

void clean(Platform* /*platform*/) {
  const std::string here = filetree::absolute(".");
  bool found = false;
  for (const char* name : {"game", "runtime", "tools", "nativelog.txt", "launcherLog.txt"}) {
    File entry(name);
    if (!entry.exist()) continue;
    found = true;
    entry.remove();
    std::cout << (entry.exist() ? "Could not remove " : "Removed ") << here << "/" << name
              << std::endl;
  }
  if (!found) std::cout << "Nothing to remove in " << here << std::endl;
}

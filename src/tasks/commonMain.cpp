#include "tasks/commonMain.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <iostream>
#include <memory>

#include "entry/InstallPlaces.h"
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
#include "tasks/PlanningTaskMaker.h"
#include "tasks/TaskRunner.h"

namespace {

// How long an updater waits for another one working on the same
// installation before it gives up.
const std::chrono::seconds kLockWait{30};

bool asksForClean(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--clean") != args.end();
}

// start.endWhenCurrent: another updater held the lock until this one took
// it; the plan then ends where it would only restart the game (that
// updater's restart starts it), so that two starts at once make one game.
// start.runtimeRepairDue: the recovery found the installed runtime damaged.
void runUpdate(Platform* platform, Window* window, LogFile& log, Settings& settings,
               const tasks::PlanningTaskMaker& planning, tasks::PlanningStart start) {
  DefualtTaskFactory factory(log, &planning, start);
  {
    TaskRunner runner(platform, *window, settings);
    runner.addTask(factory.createCheckConfigurationTask(), nullptr);
    runner.runTasks(nullptr);
    platform->closeWindow();
  }
}

}  // namespace

void commonMain(Platform* platform, Window* window, LogFile& log, std::vector<std::string>& args,
                const tasks::PlanningTaskMaker& planning) {
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> given = args;
  auto settings = std::make_unique<Settings>(platform, args, Settings::Digests::Cached, &log);
  printRuntimeInfo(platform, log, *settings);
  if (!settings->checkValidStartDirectory(platform)) return;
  InstallLock lock(installpaths::lock(settings->launcherDir.getPath()));
  if (lock.acquire(kLockWait) == InstallLock::Outcome::Busy) {
    log << "Another update of this installation is running; this one stops" << std::endl;
    return;
  }
  install::RecoveryAtStart recovery =
      recoverAtStart(entry::installPlaces(platform, *settings), log, lock, kLockWait);
  if (!recovery.lockTaken) {
    log << "Another update of this installation is running; this one stops" << std::endl;
    return;
  }
  const bool afterAnother = lock.held() && lock.waited();
  if (afterAnother) {
    // What this run found installed may have changed while it waited. The
    // recovery's verdict on the runtime is not kept: the other updater has
    // just installed and checked it, and the launcher it restarted may be
    // making its machine right now, an attempt that counts as a failure
    // until the machine is made.
    log << "Another update of this installation ended while this one waited; the installation "
           "is looked at again"
        << std::endl;
    settings.reset();
    args = given;
    settings = std::make_unique<Settings>(platform, args, Settings::Digests::Cached, &log);
  }
  // The launcher this run restarts must not wait for this process to end
  // (it still holds the lock while it closes its window): it inherits this.
  osx::setProcessMark(kRestartedByUpdater, "1");
  platform->clearTmpFiles(entry::installPlaces(platform, *settings));
  if (asksForClean(args)) {
    clean(platform);
    return;
  }
  runUpdate(platform, window, log, *settings, planning,
            tasks::PlanningStart{afterAnother, recovery.runtimeRepairDue && !afterAnother});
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

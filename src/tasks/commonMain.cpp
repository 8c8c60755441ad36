#include "tasks/commonMain.h"

#include <algorithm>
#include <clocale>
#include <memory>

#include "entry/Settings.h"
#include "files/File.h"
#include "platform/Platform.h"
#include "tasks/DefualtTaskFactory.h"
#include "tasks/TaskRunner.h"

namespace {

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
  Settings settings(platform, args);
  printRuntimeInfo(platform, log, settings);
  if (!settings.checkValidStartDirectory(platform)) return;
  platform->clearTmpFiles(settings);
  if (asksForClean(args)) {
    clean(platform);
    return;
  }
  runUpdate(platform, window, log, settings);
}

void clean(Platform* /*platform*/) {
  for (const char* name : {"game", "runtime", "tools", "nativelog.txt", "launcherLog.txt"}) {
    File(name).remove();
  }
}

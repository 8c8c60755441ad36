#include "tasks/StartJarTask.h"

#include <algorithm>
#include <string>
#include <vector>

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "osx/Workspace.h"

StartJarTask::StartJarTask(LogFile& log, TaskFactory& factory) : Task(log, factory) {}

StartJarTask::~StartJarTask() = default;

bool StartJarTask::run(TaskRunner&, Platform*, Window&, Settings& settings, std::shared_ptr<Task>) {
  const std::vector<std::string>& args = settings.getCommandLineArguments();
  auto option = std::find(args.begin(), args.end(), "--nativePath");
  if (option == args.end() || option + 1 == args.end()) {
    log << "Can't start the application..." << std::endl;
    return true;
  }
  const std::string& application = *(option + 1);
  log << "Starting application: " << application << std::endl;
  osx::Workspace::sharedWorkspace().launchApplication(application, args);
  return true;
}

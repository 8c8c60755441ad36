/*
 * Looks up the application path in the process arguments, closes the platform's window and then
 * asks the workspace to launch that path. Both ways out answer true, so a missing path does not
 * stop the runner's list.
 */
#include "tasks/StartJarTask.h"

#include <string>
#include <vector>

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "files/StringUtilities.h"
#include "osx/Workspace.h"
#include "platform/Platform.h"

StartJarTask::StartJarTask(LogFile& log, TaskFactory& factory) : Task(log, factory) {}

StartJarTask::~StartJarTask() = default;

bool StartJarTask::run(TaskRunner&, Platform* platform, Window&, Settings& settings,
                       std::shared_ptr<Task>) {
  // Kept as a named local because optionValue answers a pointer, which may refer into this list
  // and is still read at the launch.
  const std::vector<std::string> args = settings.getProcessArguments();
  const std::string* application = StringUtilities::optionValue(args, "--nativePath");
  if (!application) {
    log << "Can't start the application..." << std::endl;
    return true;
  }
  log << "Starting application: " << *application << std::endl;
  // The progress window goes first, so the restarted application writes
  // on a clean screen.
  if (platform != nullptr) platform->closeWindow();
  osx::Workspace::sharedWorkspace().launchApplication(*application, settings.getRestartArguments());
  return true;
}

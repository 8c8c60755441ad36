// File::launchApplication: starting a file as a separate process.
#include "files/File.h"
#include "files/LogFile.h"
#include "osx/Exception.h"
#include "osx/Task.h"

bool File::launchApplication(std::list<std::string> args, const std::string& dir, bool wait,
                             LogFile& log) {
  // The task reports a failed start by throwing; the exception ends here, so callers only have the
  // boolean to check.
  try {
    osx::Task task;
    if (!dir.empty()) {
      log << "Launch directory " << dir << std::endl;
      task.setCurrentDirectoryPath(dir);
    }
    task.setLaunchPath(getPath());
    task.setArguments(std::vector<std::string>(args.begin(), args.end()));
    log << "Launch file: " << getPath() << std::endl;
    task.launch();
    // The exit status is not looked at: true means that the process was started, not that it
    // succeeded.
    if (wait) task.waitUntilExit();
    return true;
  } catch (const osx::Exception& e) {
    log << e.name() << std::endl;
    log << e.reason() << std::endl;
    return false;
  }
}

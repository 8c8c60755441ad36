#include "config/UpdateFailures.h"

#include "entry/Settings.h"
#include "tasks/TaskFactory.h"

std::shared_ptr<Task> nativeLauncherFailure(TaskFactory& factory, const Settings& settings) {
  // Without a launcher jar (a fresh installation) there is no game to start
  // in place of the update, and the message must not promise one.
  if (settings.javaLauncherHash.empty()) {
    return factory.createFailMessageTask(settings.nativeLauncherDownloadFailedMessage, true);
  }
  return factory.createFailMessageTask(settings.nativeLauncherUpdateFailedMessage, false);
}

std::shared_ptr<Task> runtimeFailure(TaskFactory& factory, const Settings& settings) {
  if (settings.javaVersion.empty()) {
    return factory.createFailMessageTask(settings.runtimeDownloadFailedMessage, true);
  }
  return factory.createFailMessageTask(settings.runtimeUpdateFailedMessage, false);
}

std::shared_ptr<Task> gameLauncherFailure(TaskFactory& factory, const Settings& settings) {
  // The jar's hash plays the part that javaVersion plays for the runtime.
  if (settings.javaLauncherHash.empty()) {
    return factory.createFailMessageTask(settings.gameLauncherDownloadFailedMessage, true);
  }
  return factory.createFailMessageTask(settings.gameLauncherUpdateFailedMessage, false);
}

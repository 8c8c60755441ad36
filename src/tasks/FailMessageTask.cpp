/*
 * Reports a failed step to the player and, unless it is fatal, starts the installed game itself
 * instead of queuing a task.
 */
#include "tasks/FailMessageTask.h"

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "install/FailedUpdates.h"
#include "install/UpdatePause.h"
#include "platform/Platform.h"
#include "tasks/MessageText.h"
#include "tasks/TaskFactory.h"

FailMessageTask::FailMessageTask(const std::string& message, bool fatal, LogFile& log,
                                 TaskFactory& factory)
    : Task(log, factory), fatal(fatal) {
  this->message = message;
}

FailMessageTask::~FailMessageTask() = default;

bool FailMessageTask::run(TaskRunner& runner, Platform* platform, Window& window,
                          Settings& settings, std::shared_ptr<Task> origin) {
  // Chosen once, so the box, the failure record and the mark carry the same text.
  std::string text = chooseMessageText(*this, origin);
  platform->showMessageBox(text, settings);
  if (fatal) return false;
  // Recorded before the start task is made, so the failure is kept even when the factory returns
  // none.
  FailedUpdates(settings.launcherDir.getPath(), &log)
      .recordFailure(settings.manifestUrl, text, secondsNow());
  std::shared_ptr<Task> start = factory.createStartJarTask();
  if (!start) return false;
  markFailedUpdate(text);
  log << "The update failed; starting the installed game" << std::endl;
  // Called directly, because the false returned below ends the runner's work.
  start->run(runner, platform, window, settings, shared_from_this());
  return false;
}

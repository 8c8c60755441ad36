#include "tasks/PutOffUpdateTask.h"

#include <string>

#include "files/LogFile.h"
#include "install/UpdatePause.h"
#include "tasks/MessageText.h"
#include "tasks/TaskFactory.h"

PutOffUpdateTask::PutOffUpdateTask(LogFile& log, TaskFactory& factory) : Task(log, factory) {}

PutOffUpdateTask::~PutOffUpdateTask() = default;

bool PutOffUpdateTask::run(TaskRunner& runner, Platform* platform, Window& window,
                           Settings& settings, std::shared_ptr<Task> origin) {
  std::string cause = chooseMessageText(*this, origin);
  log << "The update is put off until the next start (" << cause << "); starting the installed game"
      << std::endl;
  markFailedUpdate("put off: " + cause);
  std::shared_ptr<Task> start = factory.createStartJarTask();
  if (start) start->run(runner, platform, window, settings, shared_from_this());
  return false;
}

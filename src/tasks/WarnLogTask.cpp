/*
 * Picks its text when it runs, not when it is built, so a message the origin stored meanwhile is
 * found.
 */
#include "tasks/WarnLogTask.h"

#include <ostream>

#include "files/LogFile.h"
#include "tasks/MessageText.h"

WarnLogTask::WarnLogTask(const std::string& message, LogFile& log, TaskFactory& factory)
    : Task(log, factory) {
  // The parameter hides the inherited member, hence this->.
  this->message = message;
}

WarnLogTask::~WarnLogTask() = default;

bool WarnLogTask::run(TaskRunner&, Platform*, Window&, Settings&, std::shared_ptr<Task> origin) {
  log << chooseMessageText(*this, origin) << std::endl;
  return true;
}

#include "tasks/FailMessageTask.h"

#include "platform/Platform.h"
#include "tasks/MessageText.h"

FailMessageTask::FailMessageTask(const std::string& message, bool fatal, LogFile& log,
                                 TaskFactory& factory)
    : Task(log, factory), fatal(fatal) {
  this->message = message;
}

FailMessageTask::~FailMessageTask() = default;

bool FailMessageTask::run(TaskRunner&, Platform* platform, Window&, Settings& settings,
                          std::shared_ptr<Task> origin) {
  platform->showMessageBox(chooseMessageText(*this, origin), settings);
  return false;
}

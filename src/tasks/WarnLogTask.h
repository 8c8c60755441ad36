#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Writes a warning to the native log and lets the run go on. The text is
// chosen like FailMessageTask's: own message, origin's message, or
// "Unknown error".
class WarnLogTask : public Task {
 public:
  WarnLogTask(const std::string& message, LogFile& log, TaskFactory& factory);
  ~WarnLogTask() override;

  // Writes the text as one log line and answers true.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;
};

#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Shows a message box and ends the update run. The text is its own message,
// or, when that is empty, its origin's (a failed download's reason), or
// "Unknown error". fatal records whether nothing installed can run in place
// of the failed step; run does not consult it.
class FailMessageTask : public Task {
 public:
  FailMessageTask(const std::string& message, bool fatal, LogFile& log, TaskFactory& factory);
  ~FailMessageTask() override;

  // Shows the text with the platform's message box (blocks until the user
  // dismisses it) and answers false, so the runner stops. Logs nothing.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

  bool fatal;
};

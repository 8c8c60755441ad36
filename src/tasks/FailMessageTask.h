#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

// Shows a message box and ends the update run. The text is its own message,
// or, when that is empty, its origin's (a failed download's reason), or
// "Unknown error". fatal records whether nothing installed can run in place
// of the failed step. When it is not fatal, the failure is recorded in the
// data folder (install/FailedUpdates, which makes the restart skip the
// update and pauses an update that keeps failing) and the installed game is
// restarted (the factory's start task), so a failed update never keeps the
// player out.
class FailMessageTask : public Task {
 public:
  FailMessageTask(const std::string& message, bool fatal, LogFile& log, TaskFactory& factory);
  ~FailMessageTask() override;

  // Shows the text with the platform's message box (blocks until the user
  // dismisses it), then, when not fatal, records the failure and runs the
  // start task, logging "The update failed; starting the installed game".
  // Answers false, so the runner stops.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

  bool fatal;
};

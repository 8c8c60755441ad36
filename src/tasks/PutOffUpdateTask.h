#pragma once

#include <memory>

#include "tasks/Task.h"

// Ends an update whose download cannot finish in reasonable time (see
// DownloadFileTask::putOffWith) while a complete installation is there to
// start: logs "The update is put off until the next start (<cause>)", where
// the cause is its origin's message, leaves the mark that makes the
// restarted launcher start the installed game without updating
// (markFailedUpdate), and runs the factory's start task. Records no failure
// (the next start tries again, continuing the kept partial) and shows no
// message. Answers false, so the runner stops. Runs on the runner's thread.
class PutOffUpdateTask : public Task {
 public:
  PutOffUpdateTask(LogFile& log, TaskFactory& factory);
  ~PutOffUpdateTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;
};

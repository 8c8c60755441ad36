#pragma once

#include <memory>
#include <string>

#include "tasks/Task.h"

class LauncherConfiguration;

// Stands between an update and the restart of the application. It works out
// what the restarted launcher will find (settings built afresh from this run's
// argument list, as the restart hands it over, so the executable, the launcher
// jar and the runtime are looked up where the next start looks them up) and
// asks the manifest's decisions about that state, in the order the launcher
// asks them. When nothing is outdated it queues the restart to run next.
// When something still is (a package whose launcher does not have the
// manifest's digest, a jar that was not replaced, a runtime that was not
// installed), a restart would only start the updater again, so it logs the
// mismatch and queues, in place of the restart, the failure message of the
// first outdated item.
//
// Runs on the runner's thread, once; answers true. Blocks while it hashes the
// executable and the jar. Restart and message are made by the factory.
class CheckInstallationTask : public Task {
 public:
  // The manifest values the decisions compare with the installed state.
  struct Expected {
    std::string appHash;
    std::string runtimeVersion;
    std::string launcherHash;
  };

  CheckInstallationTask(Expected expected, LogFile& log, TaskFactory& factory);
  ~CheckInstallationTask() override;

  // origin becomes the origin of the queued restart.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  // Queues the failure message of the first outdated item; false when
  // nothing is outdated.
  bool queueFailureIfOutdated(LauncherConfiguration& next, TaskRunner& runner);

  Expected mExpected;
};

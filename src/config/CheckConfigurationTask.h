#pragma once

#include <memory>

#include "tasks/PlanningTaskMaker.h"
#include "tasks/Task.h"

namespace config {
class ManifestSource;
}

// The first task of every update run. It downloads the manifest, plans the
// update from it and the installed state (config::planUpdate, a value) and
// queues the plan's tasks on the runner (config::queueUpdateChain): for each
// outdated item, in the order native launcher, Java runtime, launcher jar, a
// download whose success successor installs the item and whose failure
// successor shows the item's failure message; last the restart of the
// application. Without a usable manifest it queues the restart when the
// installation can run as it is, and the download failure message
// otherwise.
//
// When anything was planned, the restart is queued behind a
// CheckInstallationTask, which lets the restart run only when the next start
// will find nothing outdated, and otherwise shows the failure message of what
// is still outdated; so an update that cannot satisfy the manifest ends with a
// message instead of a circle of launcher, updater and restart.
//
// Two or more downloads run side by side, in one SideBySideDownloadsTask
// that then lets each one's successor run in the order above.
//
// Each download carries the manifest's SHA-256 and size of its item when the
// manifest has them, so that it stops at that size and checks the SHA-256
// beside the SHA-1. When a runtime and a launcher jar are installed, a
// download that would take too long puts the update off (PutOffUpdateTask):
// the installed game starts, and the next start continues the download. A
// fresh installation has nothing to start and keeps waiting. All of it goes
// to the factory's create calls, whatever tasks the factory makes.
//
// Runs once, on the runner's thread (the manifest download blocks it). Apart
// from the manifest it downloads and installs nothing, shows nothing and always
// answers true. It changes nothing in the settings: the runtime version a
// planned runtime update installs travels in the install's values.
class CheckConfigurationTask : public Task {
 public:
  // Downloads the manifest over HTTP.
  CheckConfigurationTask(LogFile& log, TaskFactory& factory);
  // Gets the manifest from source (borrowed: it must outlive the task) and
  // plans with the start values.
  CheckConfigurationTask(LogFile& log, TaskFactory& factory, const tasks::PlanningStart& start,
                         const config::ManifestSource& source);
  ~CheckConfigurationTask() override;

  // With on, a plan that finds nothing outdated (or no usable manifest)
  // queues nothing instead of the restart, with a log line: for an updater
  // that waited for another one, whose restart starts the game. Off by
  // default; set before the task runs.
  void endWhenCurrent(bool on) { mStart.endWhenCurrent = on; }

  // The window's status line when no manifest could be had and the
  // installed game starts instead (the log says why).
  static constexpr const char* kServerUnreachable =
      "Cannot reach the update server; starting the installed game";

  // Plans the run; the origin is not used. Shows kServerUnreachable on
  // the window when the plan is the restart without a manifest. Answers
  // true.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  tasks::PlanningStart mStart;
  const config::ManifestSource& mSource;
};

namespace config {

// The planning task's maker for the update driver: a CheckConfigurationTask
// with the start values given, downloading over HTTP, or from the source
// given at construction (borrowed: it must outlive the tasks made). Stateless
// otherwise; any thread.
class CheckConfigurationMaker final : public tasks::PlanningTaskMaker {
 public:
  CheckConfigurationMaker();
  explicit CheckConfigurationMaker(const ManifestSource& source);

  std::shared_ptr<Task> make(LogFile& log, TaskFactory& factory,
                             const tasks::PlanningStart& start) const override;

 private:
  const ManifestSource& mSource;
};

}  // namespace config

/*
 * Turns the manifest and the installed state into a plan, then queues the tasks of that plan. The
 * configuration comes first, because both the rollout reading and the planning take their input
 * from it. The plan is a value, so the status line can be chosen from it before a task is queued.
 */
#include "config/CheckConfigurationTask.h"

#include "config/InstalledState.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestSource.h"
#include "config/UpdateChain.h"
#include "config/UpdatePlanning.h"
#include "platform/Platform.h"
#include "tasks/Window.h"

CheckConfigurationTask::CheckConfigurationTask(LogFile& log, TaskFactory& factory)
    : CheckConfigurationTask(log, factory, tasks::PlanningStart{}, config::httpManifestSource()) {}

CheckConfigurationTask::CheckConfigurationTask(LogFile& log, TaskFactory& factory,
                                               const tasks::PlanningStart& start,
                                               const config::ManifestSource& source)
    : Task(log, factory), mStart(start), mSource(source) {}

CheckConfigurationTask::~CheckConfigurationTask() = default;

bool CheckConfigurationTask::run(TaskRunner& runner, Platform* platform, Window& window,
                                 Settings& settings, std::shared_ptr<Task> /*origin*/) {
  LauncherConfiguration config(platform, settings, log, mSource);
  // Only a configuration that came out valid is passed on; an unusable manifest still goes through
  // the planning below.
  if (config.valid) config.handOn();
  config::InstalledState installed =
      config::installedState(settings, *platform, mStart.runtimeRepairDue);
  // Must come after the configuration, which holds the rollout, and before planUpdate, which takes
  // the filled-in share and time.
  config::readRolloutPlace(installed, config.rollout, platform->getAppDataFolder(), &log);
  config::UpdatePlan plan =
      config::planUpdate(config::manifestValues(config), installed, mStart.endWhenCurrent);
  // The player reads why the installed game starts without an update.
  if (!plan.manifestUsable && plan.then == config::Then::Restart)
    window.setStatusText(kServerUnreachable);
  // shared_from_this() needs a task owned by a shared_ptr, as make() creates it; a task on the
  // stack would throw here.
  config::queueUpdateChain(plan, factory, runner, log, shared_from_this());
  return true;
}

namespace config {

CheckConfigurationMaker::CheckConfigurationMaker() : mSource(httpManifestSource()) {}

CheckConfigurationMaker::CheckConfigurationMaker(const ManifestSource& source) : mSource(source) {}

std::shared_ptr<Task> CheckConfigurationMaker::make(LogFile& log, TaskFactory& factory,
                                                    const tasks::PlanningStart& start) const {
  return std::make_shared<CheckConfigurationTask>(log, factory, start, mSource);
}

}  // namespace config

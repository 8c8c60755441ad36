/*
 * Decides whether an update may end in a restart, by asking the manifest's decisions again about
 * settings built anew. run() joins those settings with the expected values kept since
 * construction, and queueFailureIfOutdated() turns the first mismatch into a queued message.
 * Either the restart or one failure message is queued, never both.
 */
#include "config/CheckInstallationTask.h"

#include <utility>
#include <vector>

#include "config/LauncherConfiguration.h"
#include "config/UpdateFailures.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "install/FailedUpdates.h"
#include "tasks/TaskFactory.h"
#include "tasks/TaskRunner.h"

CheckInstallationTask::CheckInstallationTask(Expected expected, LogFile& log, TaskFactory& factory)
    : Task(log, factory), mExpected(std::move(expected)) {}

CheckInstallationTask::~CheckInstallationTask() = default;

bool CheckInstallationTask::run(TaskRunner& runner, Platform* platform, Window& /*window*/,
                                Settings& settings, std::shared_ptr<Task> origin) {
  log << "Checking the installation against the manifest" << std::endl;
  std::vector<std::string> arguments = settings.getCommandLineArguments();
  // This updater has just installed what the settings hash, holding the
  // installation lock: the digests are kept for the launcher it restarts.
  Settings next(platform, arguments, Settings::Digests::JustInstalled, &log);
  // The empty JSON object brings no manifest values, so the three expected ones must be set before
  // the decisions are asked.
  LauncherConfiguration config(platform, next, log, "{}");
  config.appHash = mExpected.appHash;
  config.runtimeVersion = mExpected.runtimeVersion;
  config.launcherHash = mExpected.launcherHash;
  if (!queueFailureIfOutdated(config, runner)) {
    // Reached only when nothing is outdated; after a mismatch the record of failed updates stays
    // as it is.
    FailedUpdates(settings.launcherDir.getPath(), &log).clear();
    runner.addTaskNext(factory.createStartJarTask(), origin);
  }
  return true;
}

bool CheckInstallationTask::queueFailureIfOutdated(LauncherConfiguration& next,
                                                   TaskRunner& runner) {
  Settings& s = next.settings;
  std::shared_ptr<Task> failure;
  // The first match wins: with the native launcher and the jar both outdated, only the native
  // launcher's message is queued.
  if (next.shouldUpdateNativeLauncher()) {
    failure = nativeLauncherFailure(factory, s);
  } else if (next.shouldUpdateJavaRuntime()) {
    failure = runtimeFailure(factory, s);
  } else if (next.shouldUpdateJavaLauncher()) {
    failure = gameLauncherFailure(factory, s);
  } else {
    return false;
  }
  log << "The installation still does not match the manifest; not restarting" << std::endl;
  runner.addTaskNext(failure, shared_from_this());
  return true;
}

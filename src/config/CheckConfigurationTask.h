#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "tasks/Task.h"

class LauncherConfiguration;

// The first task of every update run. It downloads the manifest, asks what is
// outdated and plans the rest of the run on the runner: for each outdated item,
// in the order native launcher, Java runtime, launcher jar, a download whose
// success successor installs the item and whose failure successor shows the
// item's failure message; last the restart of the application. Without a
// usable manifest it queues the restart when the installation can run as it
// is, and the download failure message otherwise.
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
// fresh installation has nothing to start and keeps waiting.
//
// Runs once, on the runner's thread (the manifest download blocks it). Apart
// from the manifest it downloads and installs nothing, shows nothing and always
// answers true. Its only lasting effect besides the queued tasks: a planned
// runtime update sets the settings' javaVersion to the manifest's version.
class CheckConfigurationTask : public Task {
 public:
  CheckConfigurationTask(LogFile& log, TaskFactory& factory);
  ~CheckConfigurationTask() override;

  // With on, a plan that finds nothing outdated (or no usable manifest)
  // queues nothing instead of the restart, with a log line: for an updater
  // that waited for another one, whose restart starts the game. Off by
  // default; set before the task runs.
  void endWhenCurrent(bool on) { mEndWhenCurrent = on; }

  // Plans the run; the window and the origin are not used. Answers true.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  // Plans from a valid manifest.
  void planUpdate(LauncherConfiguration& config, TaskRunner& runner, Settings& settings,
                  Platform* platform);
  // Plans without a manifest.
  void planWithoutManifest(LauncherConfiguration& config, TaskRunner& runner, Settings& settings);
  void updateNativeLauncher(LauncherConfiguration& config, Settings& settings, Platform* platform);
  void updateJavaVersion(LauncherConfiguration& config, Platform* platform, Settings& settings);
  void updateGameLauncher(LauncherConfiguration& config, Platform* platform, Settings& settings);
  // Lets each planned download put the update off when it would take too
  // long (DownloadFileTask::putOffWith): the installed game starts instead.
  void letSlowDownloadsPutOff();
  // Keeps a planned download (with its origin) for queuePlanned.
  void plan(std::shared_ptr<Task> download, std::shared_ptr<Task> origin);
  // Queues the planned downloads: side by side when there are several
  // DownloadFileTasks, one by one otherwise.
  void queuePlanned(TaskRunner& runner);
  // Queues the restart; behind the installation check when checkFirst is set.
  void runJavaLauncher(TaskRunner& runner, LauncherConfiguration* checkFirst = nullptr);

  std::vector<std::pair<std::shared_ptr<Task>, std::shared_ptr<Task>>> mPlanned;
  bool mEndWhenCurrent = false;
};

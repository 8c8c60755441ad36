/*
 * Translates a finished plan into runner tasks. Each planned item becomes a download with an
 * install and a failure message attached, and the plan's closing step is queued separately
 * afterwards. The decisions were already made in the plan; here they only select which factory
 * call is used.
 */
#include "config/UpdateChain.h"

#include <string>
#include <utility>
#include <vector>

#include "config/CheckInstallationTask.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "tasks/Task.h"
#include "tasks/TaskFactory.h"
#include "tasks/TaskRunner.h"

namespace config {

namespace {

// The item's install, made by the factory, without successors.
std::shared_ptr<Task> installOf(const PlannedItem& item, TaskFactory& factory) {
  // The successors are null because nothing is chained behind an install: the step that follows
  // the items is added to the runner by queueThen.
  switch (item.kind) {
    case ItemKind::NativePackage:
      return factory.createUpdateLauncherTask(item.packageDownload, nullptr);
    case ItemKind::Runtime:
      return factory.createInstallRuntimeTask(item.runtime, nullptr, nullptr);
    case ItemKind::LauncherJar:
      return factory.createInstallJarTask(item.jar, nullptr, nullptr);
  }
  return nullptr;
}

tasks::PlannedDownload downloadOf(const PlannedItem& item, TaskFactory& factory) {
  // The folder is made now, while the chain is being built, and not when the download runs. Items
  // with an empty folder name skip this.
  if (!item.folder.empty()) {
    File folder(item.folder);
    if (!folder.exist()) folder.mkDirs();
  }
  std::shared_ptr<Task> failure =
      factory.createFailMessageTask(item.failure.text, item.failure.fatal);
  return tasks::PlannedDownload{item.download, installOf(item, factory), std::move(failure)};
}

void queueItems(const UpdatePlan& plan, TaskFactory& factory, TaskRunner& runner,
                const std::shared_ptr<Task>& planning) {
  std::vector<tasks::PlannedDownload> downloads;
  for (const PlannedItem& item : plan.items) downloads.push_back(downloadOf(item, factory));
  // An empty plan falls through to the loop below, which then adds nothing.
  if (downloads.size() >= 2) {
    runner.addTask(factory.createSideBySideDownloadsTask(downloads), planning);
    return;
  }
  // downloads was filled in the order of plan.items, so index i names the same item in both.
  // Moving the successors out is fine, as downloads is not read again.
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    tasks::PlannedDownload& download = downloads[i];
    auto task = factory.createDownloadTask(download.options, std::move(download.success),
                                           std::move(download.failure));
    bool jar = plan.items[i].kind == ItemKind::LauncherJar;
    runner.addTask(task, jar ? nullptr : planning);
  }
}

void queueThen(const UpdatePlan& plan, TaskFactory& factory, TaskRunner& runner, LogFile& log,
               const std::shared_ptr<Task>& planning) {
  switch (plan.then) {
    case Then::Nothing:
    case Then::EndQuietly:
      return;
    case Then::Restart:
      runner.addTask(factory.createStartJarTask(), planning);
      return;
    case Then::CheckThenRestart:
      runner.addTask(
          std::make_shared<CheckInstallationTask>(
              CheckInstallationTask::Expected{plan.check.appHash, plan.check.runtimeVersion,
                                              plan.check.launcherHash},
              log, factory),
          planning);
      return;
    // This message comes from the plan as a whole, apart from the failure text each item carries,
    // and is queued with addTaskNext and no origin.
    case Then::DownloadFailure:
      runner.addTaskNext(
          factory.createFailMessageTask(plan.downloadFailure.text, plan.downloadFailure.fatal),
          nullptr);
      return;
  }
}

}  // namespace

void queueUpdateChain(const UpdatePlan& plan, TaskFactory& factory, TaskRunner& runner,
                      LogFile& log, const std::shared_ptr<Task>& planning) {
  for (const std::string& line : plan.lines) log << line << std::endl;
  // The items go in before the closing step, so that a restart or installation check is added
  // behind the downloads it depends on.
  queueItems(plan, factory, runner, planning);
  queueThen(plan, factory, runner, log, planning);
}

}  // namespace config

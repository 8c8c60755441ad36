#include "tasks/DefualtTaskFactory.h"

#include <utility>

#include "files/File.h"
#include "files/UnpackLimits.h"
#include "install/LzmaStreamConsumer.h"
#include "install/PerFileUpdate.h"
#include "install/Staging.h"
#include "install/ZipStreamConsumer.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/FailMessageTask.h"
#include "tasks/InstallJavaTask.h"
#include "tasks/InstallLauncherTask.h"
#include "tasks/PutOffUpdateTask.h"
#include "tasks/SideBySideDownloadsTask.h"
#include "tasks/StartJarTask.h"
#include "tasks/UpdateLauncherTask.h"
#include "tasks/WarnLogTask.h"

DefualtTaskFactory::DefualtTaskFactory(LogFile& log, const tasks::PlanningTaskMaker* planning,
                                       tasks::PlanningStart start)
    : log(log), mPlanning(planning), mStart(start) {}

DefualtTaskFactory::~DefualtTaskFactory() = default;

std::shared_ptr<Task> DefualtTaskFactory::createCheckConfigurationTask() {
  if (!mPlanning) return nullptr;
  return mPlanning->make(log, *this, mStart);
}

// With tries at zero or below the task makes no attempt and ends as a failed download. Either
// successor may be null; nothing is then queued for that ending.
std::shared_ptr<Task> DefualtTaskFactory::createDownloadFileTask(
    const std::string& url, const std::string& destinationPath, const std::string& displayText,
    int tries, const std::string& expectedHash, std::shared_ptr<Task> successTask,
    std::shared_ptr<Task> failureTask) {
  // Typed as Task, the result hides DownloadFileTask's optional size, SHA-256 and consumer
  // settings; as built here it checks the SHA-1 alone.
  return std::make_shared<DownloadFileTask>(url, destinationPath, displayText, tries, expectedHash,
                                            successTask, failureTask, log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createFailMessageTask(const std::string& message,
                                                                bool fatal) {
  return std::make_shared<FailMessageTask>(message, fatal, log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createInstallJavaTask(const std::string& archivePath,
                                                                const File& runtimeDir,
                                                                std::shared_ptr<Task> successTask,
                                                                std::shared_ptr<Task> failureTask) {
  // runtimeDir is forwarded by reference, with no copy made on the way to the constructor.
  return std::make_shared<InstallJavaTask>(archivePath, runtimeDir, successTask, failureTask, log,
                                           *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createInstallLauncherTask(
    const std::string& basePath, std::shared_ptr<Task> successTask,
    std::shared_ptr<Task> failureTask) {
  return std::make_shared<InstallLauncherTask>(basePath, successTask, failureTask, log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createStartJarTask() {
  return std::make_shared<StartJarTask>(log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createUpdateLauncherTask(const std::string& downloadPath,
                                                                   std::shared_ptr<Task> nextTask) {
  // nextTask is this call's own share of the task, so the caller's pointer is unaffected.
  return std::make_shared<UpdateLauncherTask>(downloadPath, nextTask, log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createWarnLogTask(const std::string& message) {
  return std::make_shared<WarnLogTask>(message, log, *this);
}

std::shared_ptr<Task> DefualtTaskFactory::createDownloadTask(const tasks::DownloadOptions& options,
                                                             std::shared_ptr<Task> successTask,
                                                             std::shared_ptr<Task> failureTask) {
  return makeDownload(options, std::move(successTask), std::move(failureTask));
}

std::shared_ptr<Task> DefualtTaskFactory::createInstallRuntimeTask(
    const tasks::RuntimeInstall& install, std::shared_ptr<Task> successTask,
    std::shared_ptr<Task> failureTask) {
  auto task = std::make_shared<InstallJavaTask>(install.archivePath, File(install.runtimeDir),
                                                successTask, failureTask, log, *this);
  task->setRuntimeVersion(install.runtimeVersion);
  return task;
}

std::shared_ptr<Task> DefualtTaskFactory::createInstallJarTask(const tasks::JarInstall& install,
                                                               std::shared_ptr<Task> successTask,
                                                               std::shared_ptr<Task> failureTask) {
  auto task =
      std::make_shared<InstallLauncherTask>(install.basePath, successTask, failureTask, log, *this);
  task->setExpectedJar(install.sha1, install.sha256, install.size);
  return task;
}

std::shared_ptr<Task> DefualtTaskFactory::createSideBySideDownloadsTask(
    const std::vector<tasks::PlannedDownload>& downloads) {
  std::vector<std::shared_ptr<DownloadFileTask>> made;
  for (const tasks::PlannedDownload& download : downloads)
    made.push_back(makeDownload(download.options, download.success, download.failure));
  return std::make_shared<SideBySideDownloadsTask>(std::move(made), log, *this);
}

// The download with every option the planning gave it. A ZIP package is
// taken to unpack to at least its packed size (see the planning), so the
// options' unpacked bytes are passed as they are.
std::shared_ptr<DownloadFileTask> DefualtTaskFactory::makeDownload(
    const tasks::DownloadOptions& options, std::shared_ptr<Task> successTask,
    std::shared_ptr<Task> failureTask) {
  auto download = std::make_shared<DownloadFileTask>(
      options.url, options.destination, options.displayText, options.tries, options.sha1,
      std::move(successTask), std::move(failureTask), log, *this);
  if (options.size) download->setExpectedSize(options.size);
  if (!options.mirrors.empty()) download->setMirrors(options.mirrors);
  if (!options.sha256.empty()) download->setExpectedSha256(options.sha256);
  switch (options.stream) {
    case tasks::StreamUnpack::None:
      break;
    case tasks::StreamUnpack::PackageZip:
      download->setConsumer(std::make_unique<ZipStreamConsumer>(
          options.destination, Staging(options.streamStaging), options.size));
      break;
    case tasks::StreamUnpack::JarLzma: {
      UnpackLimits limits;
      if (options.streamMaxOutput) limits.maxOutput = options.streamMaxOutput;
      download->setConsumer(std::make_unique<LzmaStreamConsumer>(
          options.destination, Staging(options.streamStaging), limits, options.size));
      break;
    }
  }
  if (!options.indexUrl.empty() && options.stream == tasks::StreamUnpack::PackageZip) {
    perfile::Request request;
    request.packageUrl = options.url;
    request.indexUrl = options.indexUrl;
    request.indexSize = options.indexSize;
    request.indexSha256 = options.indexSha256;
    request.installedApp = options.installedPackageRoot;
    request.keptIndex = options.keptIndex;
    request.indexMirrors = options.indexMirrors;
    request.packageMirrors = options.mirrors;
    request.staged = Staging(options.streamStaging).stagedPath();
    download->setPerFile(request, options.streamStaging, options.indexKeptAt);
  }
  if (!options.unpackFolder.empty())
    download->setUnpackedSpace(options.unpackFolder, options.unpackBytes);
  if (options.putOffWhenSlow) download->putOffWith(std::make_shared<PutOffUpdateTask>(log, *this));
  return download;
}

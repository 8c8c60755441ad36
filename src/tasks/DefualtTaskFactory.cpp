/*
 * Builds each concrete task with std::make_shared and hands it back as a plain Task, so the
 * factory's header names no concrete class. Arguments go through unchecked, and nothing is queued
 * or run here. The log reference is the sole state, so the create calls are independent and may
 * come in any order.
 */
#include "tasks/DefualtTaskFactory.h"

#include <utility>

#include "config/CheckConfigurationTask.h"
#include "files/File.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/FailMessageTask.h"
#include "tasks/InstallJavaTask.h"
#include "tasks/InstallLauncherTask.h"
#include "tasks/StartJarTask.h"
#include "tasks/UpdateLauncherTask.h"
#include "tasks/WarnLogTask.h"

DefualtTaskFactory::DefualtTaskFactory(LogFile& log) : log(log) {}

DefualtTaskFactory::~DefualtTaskFactory() = default;

std::shared_ptr<Task> DefualtTaskFactory::createCheckConfigurationTask() {
  return std::make_shared<CheckConfigurationTask>(log, *this);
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

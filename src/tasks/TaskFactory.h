#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tasks/PlannedTasks.h"

class File;
class Task;

// Creates every task of the update engine. Each operation allocates one
// concrete task bound to the factory's log and to the factory itself and
// answers it already owned by a std::shared_ptr, so the task can take its
// own shared pointer at once. Empty successor arguments are passed on empty.
//
// The factory must outlive every task it makes (tasks keep a reference to
// it). It is never destroyed through a TaskFactory pointer, hence the
// protected, non-virtual destructor. Used on the task runner's thread.
class TaskFactory {
 public:
  TaskFactory() = default;
  TaskFactory(const TaskFactory&) = delete;
  TaskFactory& operator=(const TaskFactory&) = delete;

  // Downloads the manifest and plans the update.
  virtual std::shared_ptr<Task> createCheckConfigurationTask() = 0;
  // Downloads url to destinationPath, checks its SHA-1 and queues one of the
  // successors.
  virtual std::shared_ptr<Task> createDownloadFileTask(const std::string& url,
                                                       const std::string& destinationPath,
                                                       const std::string& displayText, int tries,
                                                       const std::string& expectedHash,
                                                       std::shared_ptr<Task> successTask,
                                                       std::shared_ptr<Task> failureTask) = 0;
  // Shows a message box and stops the run.
  virtual std::shared_ptr<Task> createFailMessageTask(const std::string& message, bool fatal) = 0;
  // Installs a downloaded runtime archive into runtimeDir.
  virtual std::shared_ptr<Task> createInstallJavaTask(const std::string& archivePath,
                                                      const File& runtimeDir,
                                                      std::shared_ptr<Task> successTask,
                                                      std::shared_ptr<Task> failureTask) = 0;
  // Installs a downloaded launcher jar.
  virtual std::shared_ptr<Task> createInstallLauncherTask(const std::string& basePath,
                                                          std::shared_ptr<Task> successTask,
                                                          std::shared_ptr<Task> failureTask) = 0;
  // Restarts the application.
  virtual std::shared_ptr<Task> createStartJarTask() = 0;
  // Applies a downloaded native launcher package.
  virtual std::shared_ptr<Task> createUpdateLauncherTask(const std::string& downloadPath,
                                                         std::shared_ptr<Task> nextTask) = 0;
  // Writes a warning to the native log and lets the run go on.
  virtual std::shared_ptr<Task> createWarnLogTask(const std::string& message) = 0;

  // The operations the update planning makes its chain with: each takes all
  // the planning decided for its task, so that a factory making tasks of its
  // own receives every check and option and none can be lost on the way.
  //
  // A download as createDownloadFileTask, with the options' checks, stream
  // unpack and put-off.
  virtual std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions& options,
                                                   std::shared_ptr<Task> successTask,
                                                   std::shared_ptr<Task> failureTask) = 0;
  // Installs a downloaded runtime archive, keeping the given version when it
  // removes the other installed runtimes.
  virtual std::shared_ptr<Task> createInstallRuntimeTask(const tasks::RuntimeInstall& install,
                                                         std::shared_ptr<Task> successTask,
                                                         std::shared_ptr<Task> failureTask) = 0;
  // Installs a downloaded launcher jar held to the release's digests and size.
  virtual std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall& install,
                                                     std::shared_ptr<Task> successTask,
                                                     std::shared_ptr<Task> failureTask) = 0;
  // Makes the downloads and one task that runs them side by side, then
  // lets each one's successor run in the order given (two or more).
  virtual std::shared_ptr<Task> createSideBySideDownloadsTask(
      const std::vector<tasks::PlannedDownload>& downloads) = 0;

 protected:
  ~TaskFactory() = default;
};

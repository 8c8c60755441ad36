#pragma once

#include <memory>
#include <string>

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

 protected:
  ~TaskFactory() = default;
};

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tasks/PlanningTaskMaker.h"
#include "tasks/TaskFactory.h"

class DownloadFileTask;
class File;
class LogFile;

// The task factory of the update engine: the one place where the concrete
// tasks are constructed. Each create operation passes its arguments on in
// the order received, followed by the factory's log and the factory itself,
// and answers the new task already owned by a std::shared_ptr (so the task's
// shared_from_this works at once). It keeps nothing of what it makes.
//
// The planning task is made by the planning's maker given at construction,
// with the start values given there; without a maker
// createCheckConfigurationTask answers an empty pointer.
//
// The log and the maker are borrowed and must outlive the factory; the
// factory must outlive every task it makes. Lives on the update driver's
// stack for one run and is used on the runner's thread. An allocation
// failure propagates as std::bad_alloc, with nothing leaked.
class DefualtTaskFactory : public TaskFactory {
 public:
  explicit DefualtTaskFactory(LogFile& log, const tasks::PlanningTaskMaker* planning = nullptr,
                              tasks::PlanningStart start = {});
  ~DefualtTaskFactory();

  std::shared_ptr<Task> createCheckConfigurationTask() override;
  std::shared_ptr<Task> createDownloadFileTask(const std::string& url,
                                               const std::string& destinationPath,
                                               const std::string& displayText, int tries,
                                               const std::string& expectedHash,
                                               std::shared_ptr<Task> successTask,
                                               std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createFailMessageTask(const std::string& message, bool fatal) override;
  std::shared_ptr<Task> createInstallJavaTask(const std::string& archivePath,
                                              const File& runtimeDir,
                                              std::shared_ptr<Task> successTask,
                                              std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createInstallLauncherTask(const std::string& basePath,
                                                  std::shared_ptr<Task> successTask,
                                                  std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createStartJarTask() override;
  std::shared_ptr<Task> createUpdateLauncherTask(const std::string& downloadPath,
                                                 std::shared_ptr<Task> nextTask) override;
  std::shared_ptr<Task> createWarnLogTask(const std::string& message) override;

  std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions& options,
                                           std::shared_ptr<Task> successTask,
                                           std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createInstallRuntimeTask(const tasks::RuntimeInstall& install,
                                                 std::shared_ptr<Task> successTask,
                                                 std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall& install,
                                             std::shared_ptr<Task> successTask,
                                             std::shared_ptr<Task> failureTask) override;
  std::shared_ptr<Task> createSideBySideDownloadsTask(
      const std::vector<tasks::PlannedDownload>& downloads) override;

 private:
  std::shared_ptr<DownloadFileTask> makeDownload(const tasks::DownloadOptions& options,
                                                 std::shared_ptr<Task> successTask,
                                                 std::shared_ptr<Task> failureTask);

  LogFile& log;
  const tasks::PlanningTaskMaker* mPlanning;
  tasks::PlanningStart mStart;
};

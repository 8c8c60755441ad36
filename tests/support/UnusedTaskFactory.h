/*
 * Stands in for the task factory where a test has to supply one but expects no follow-up task.
 * Each override ignores its arguments and returns a null shared_ptr, so the factory creates and
 * remembers nothing. TaskEnvironment owns one and passes it by reference to the tasks its make()
 * builds. As it has no state of its own, one instance serves calls in any order.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/File.h"
#include "tasks/Task.h"
#include "tasks/TaskFactory.h"

namespace fwtest {

// A factory for tests whose tasks never create follow-up tasks: every
// operation answers an empty pointer.
class UnusedTaskFactory : public TaskFactory {
 public:
  std::shared_ptr<Task> createCheckConfigurationTask() override { return nullptr; }
  std::shared_ptr<Task> createDownloadFileTask(const std::string&, const std::string&,
                                               const std::string&, int, const std::string&,
                                               std::shared_ptr<Task>,
                                               std::shared_ptr<Task>) override {
    // The two task pointers arrive by value, so these copies are released when the call ends and
    // the factory never prolongs a task's life.
    return nullptr;
  }
  std::shared_ptr<Task> createFailMessageTask(const std::string&, bool) override { return nullptr; }
  std::shared_ptr<Task> createInstallJavaTask(const std::string&, const File&,
                                              std::shared_ptr<Task>,
                                              std::shared_ptr<Task>) override {
    return nullptr;
  }
  std::shared_ptr<Task> createInstallLauncherTask(const std::string&, std::shared_ptr<Task>,
                                                  std::shared_ptr<Task>) override {
    return nullptr;
  }
  std::shared_ptr<Task> createStartJarTask() override { return nullptr; }
  std::shared_ptr<Task> createUpdateLauncherTask(const std::string&,
                                                 std::shared_ptr<Task>) override {
    return nullptr;
  }
  // The text is dropped without being logged, and the object keeps no trace of the call for a test
  // to check.
  std::shared_ptr<Task> createWarnLogTask(const std::string&) override { return nullptr; }
  std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions&, std::shared_ptr<Task>,
                                           std::shared_ptr<Task>) override {
    return nullptr;
  }
  std::shared_ptr<Task> createInstallRuntimeTask(const tasks::RuntimeInstall&,
                                                 std::shared_ptr<Task>,
                                                 std::shared_ptr<Task>) override {
    return nullptr;
  }
  std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall&, std::shared_ptr<Task>,
                                             std::shared_ptr<Task>) override {
    return nullptr;
  }
  std::shared_ptr<Task> createSideBySideDownloadsTask(
      const std::vector<tasks::PlannedDownload>&) override {
    // The list is not read: an empty plan and a filled one both give null, so a caller has to test
    // the result before dereferencing it.
    return nullptr;
  }
};

}  // namespace fwtest

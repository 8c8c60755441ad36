#pragma once

// A task factory for tests of the update planning: every task it makes
// (except the planning task itself, which is real) is a stand-in that writes
// a description of itself, with the arguments it was made with, to a shared
// journal when it runs. Stand-in downloads succeed (queueing their success
// successor next) unless their URL is listed in failingUrls; stand-in
// failure messages answer false like the real ones; stand-in installers run
// the test's hook, if any, so that a test can put "installed" files in place.
// The operations that take the planning's values describe their tasks as
// the plain ones do and keep the values they were given; stand-in downloads
// side by side are queued to run one by one, in order.
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/CheckConfigurationTask.h"
#include "files/File.h"
#include "tasks/Task.h"
#include "tasks/TaskFactory.h"
#include "tasks/TaskRunner.h"

namespace fwtest {

class PlanningFactory;

class StandInTask : public Task {
 public:
  StandInTask(std::string description, LogFile& log, TaskFactory& factory)
      : Task(log, factory), description(std::move(description)) {}

  bool run(TaskRunner& runner, Platform*, Window&, Settings&, std::shared_ptr<Task>) override {
    journal->push_back(description);
    if (hook) hook();
    if (failing) {
      if (failure) runner.addTaskNext(failure, shared_from_this());
    } else if (success) {
      runner.addTaskNext(success, shared_from_this());
    }
    return result;
  }

  std::string description;
  std::vector<std::string>* journal = nullptr;
  std::shared_ptr<Task> success;
  std::shared_ptr<Task> failure;
  bool failing = false;
  bool result = true;
  std::function<void()> hook;
};

// Stands for the downloads side by side: queues them to run next, in order.
class StandInGroup : public Task {
 public:
  using Task::Task;
  bool run(TaskRunner& runner, Platform*, Window&, Settings&, std::shared_ptr<Task>) override {
    for (auto d = downloads.rbegin(); d != downloads.rend(); ++d)
      runner.addTaskNext(*d, shared_from_this());
    return true;
  }
  std::vector<std::shared_ptr<Task>> downloads;
};

class PlanningFactory final : public TaskFactory {
 public:
  explicit PlanningFactory(LogFile& log) : mLog(log) {}

  std::shared_ptr<Task> createCheckConfigurationTask() override {
    return std::make_shared<CheckConfigurationTask>(mLog, *this);
  }
  std::shared_ptr<Task> createDownloadFileTask(const std::string& url, const std::string& dest,
                                               const std::string& text, int tries,
                                               const std::string& hash,
                                               std::shared_ptr<Task> success,
                                               std::shared_ptr<Task> failure) override {
    auto t = make("download " + url + " " + dest + " [" + text + "] " + std::to_string(tries) +
                  " " + hash + " ok:" + describe(success) + " fail:" + describe(failure));
    t->success = success;
    t->failure = failure;
    t->failing = failingUrls.count(url) > 0;
    return t;
  }
  std::shared_ptr<Task> createFailMessageTask(const std::string& message, bool fatal) override {
    auto t = make("fail [" + message + "] " + (fatal ? "fatal" : "nonfatal"));
    t->result = false;
    return t;
  }
  std::shared_ptr<Task> createInstallJavaTask(const std::string& archive, const File& dir,
                                              std::shared_ptr<Task> success,
                                              std::shared_ptr<Task> failure) override {
    auto t = make("installJava " + archive + " " + dir.getPath() + successors(success, failure));
    t->hook = onInstallJava;
    return t;
  }
  std::shared_ptr<Task> createInstallLauncherTask(const std::string& base,
                                                  std::shared_ptr<Task> success,
                                                  std::shared_ptr<Task> failure) override {
    auto t = make("installLauncher " + base + successors(success, failure));
    t->hook = onInstallLauncher;
    return t;
  }
  std::shared_ptr<Task> createStartJarTask() override { return make("startJar"); }
  std::shared_ptr<Task> createUpdateLauncherTask(const std::string& path,
                                                 std::shared_ptr<Task> next) override {
    auto t = make("updateLauncher " + path + (next ? " next:" + describe(next) : ""));
    t->hook = onUpdateLauncher;
    return t;
  }
  std::shared_ptr<Task> createWarnLogTask(const std::string& message) override {
    return make("warn [" + message + "]");
  }
  std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions& options,
                                           std::shared_ptr<Task> success,
                                           std::shared_ptr<Task> failure) override {
    downloadOptions.push_back(options);
    return createDownloadFileTask(options.url, options.destination, options.displayText,
                                  options.tries, options.sha1, success, failure);
  }
  std::shared_ptr<Task> createInstallRuntimeTask(const tasks::RuntimeInstall& install,
                                                 std::shared_ptr<Task> success,
                                                 std::shared_ptr<Task> failure) override {
    runtimeInstalls.push_back(install);
    return createInstallJavaTask(install.archivePath, File(install.runtimeDir), success, failure);
  }
  std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall& install,
                                             std::shared_ptr<Task> success,
                                             std::shared_ptr<Task> failure) override {
    jarInstalls.push_back(install);
    return createInstallLauncherTask(install.basePath, success, failure);
  }
  std::shared_ptr<Task> createSideBySideDownloadsTask(
      const std::vector<tasks::PlannedDownload>& downloads) override {
    auto group = std::make_shared<StandInGroup>(mLog, *this);
    for (const tasks::PlannedDownload& d : downloads)
      group->downloads.push_back(createDownloadTask(d.options, d.success, d.failure));
    sideBySide.push_back(downloads.size());
    return group;
  }

  std::vector<std::string> journal;
  std::set<std::string> failingUrls;
  // The values the planning's operations were given, in order.
  std::vector<tasks::DownloadOptions> downloadOptions;
  std::vector<tasks::RuntimeInstall> runtimeInstalls;
  std::vector<tasks::JarInstall> jarInstalls;
  // The number of downloads of each side-by-side task made.
  std::vector<std::size_t> sideBySide;
  std::function<void()> onInstallJava;
  std::function<void()> onInstallLauncher;
  std::function<void()> onUpdateLauncher;

 private:
  std::shared_ptr<StandInTask> make(const std::string& description) {
    auto t = std::make_shared<StandInTask>(description, mLog, *this);
    t->journal = &journal;
    return t;
  }
  static std::string describe(const std::shared_ptr<Task>& task) {
    auto* standIn = dynamic_cast<StandInTask*>(task.get());
    if (!task) return "-";
    return standIn ? "(" + standIn->description + ")" : "(real)";
  }
  static std::string successors(const std::shared_ptr<Task>& s, const std::shared_ptr<Task>& f) {
    return (s || f) ? " ok:" + describe(s) + " fail:" + describe(f) : "";
  }

  LogFile& mLog;
};

}  // namespace fwtest

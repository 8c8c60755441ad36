// The default task factory: every create operation makes its task, owned so
// that the task can hand itself on, with the arguments in their places.
#include "tasks/DefualtTaskFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "PlanningFixture.h"
#include "config/CheckConfigurationTask.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/FailMessageTask.h"
#include "tasks/InstallJavaTask.h"
#include "tasks/InstallLauncherTask.h"
#include "tasks/SideBySideDownloadsTask.h"
#include "tasks/StartJarTask.h"
#include "tasks/UpdateLauncherTask.h"
#include "tasks/WarnLogTask.h"

namespace fwtest {
namespace {

// Records its runs and the origin it was given.
class ProbeTask : public Task {
 public:
  using Task::Task;
  // Queues no further task, so a chain that reaches the probe gets no longer through it.
  bool run(TaskRunner&, Platform*, Window&, Settings&, std::shared_ptr<Task> origin) override {
    ++runs;
    seenOrigin = origin.get();  // not kept: the origin holds this task
    return true;
  }
  int runs = 0;
  // Only compared with the expected address, never dereferenced. A shared pointer here would form
  // a cycle with the download that holds this probe, and neither would be freed.
  Task* seenOrigin = nullptr;
};

// Members are built in the order they are declared: settings needs fake and args, log needs dir,
// and factory needs log and planning. The constructor body runs last, so the folders are set on
// fake after settings has been built from it.
struct FactoryFixture {
  FactoryFixture() {
    fake.appDataFolder = dir.path();
    fake.appDir = dir.path();
    fake.executable = dir / "launcher";
  }
  TempDir dir;
  FakePlatform fake;
  std::vector<std::string> args{dir / "launcher"};
  Settings settings{&fake, args};
  LogFile log{dir / "nativelog.txt", false, false};
  config::CheckConfigurationMaker planning;
  DefualtTaskFactory factory{log, &planning};
  RecordingWindow window;
};

// Sets just the two fields these tests need and leaves the others at their defaults.
tasks::DownloadOptions options(const std::string& url, const std::string& destination) {
  tasks::DownloadOptions made;
  made.url = url;
  made.destination = destination;
  return made;
}

tasks::JarInstall jarAt(const std::string& base) {
  tasks::JarInstall made;
  made.basePath = base;
  return made;
}

TEST(DefualtTaskFactory, EveryTaskIsSharedAndCanTakeItsOwnPointer) {
  FactoryFixture f;
  // A null successor, passed wherever a create operation takes a follow-up task.
  std::shared_ptr<Task> none;
  struct Made {
    std::shared_ptr<Task> task;
    // A reference is enough, since the objects typeid yields live until the program ends.
    const std::type_info& type;
  };
  // The list's temporary copies are gone after this statement, leaving the vector as the one owner
  // the test itself keeps of each task. The use count below relies on that.
  std::vector<Made> made = {
      {f.factory.createCheckConfigurationTask(), typeid(CheckConfigurationTask)},
      {f.factory.createDownloadFileTask("http://x/", "d", "t", 3, "h", none, none),
       typeid(DownloadFileTask)},
      {f.factory.createFailMessageTask("m", true), typeid(FailMessageTask)},
      {f.factory.createInstallJavaTask("a", File("r"), none, none), typeid(InstallJavaTask)},
      {f.factory.createInstallLauncherTask("b", none, none), typeid(InstallLauncherTask)},
      {f.factory.createStartJarTask(), typeid(StartJarTask)},
      {f.factory.createUpdateLauncherTask("p", none), typeid(UpdateLauncherTask)},
      {f.factory.createWarnLogTask("w"), typeid(WarnLogTask)},
      {f.factory.createDownloadTask(options("http://x/", "d"), none, none),
       typeid(DownloadFileTask)},
      {f.factory.createInstallRuntimeTask(tasks::RuntimeInstall{"a", "r", "v"}, none, none),
       typeid(InstallJavaTask)},
      {f.factory.createInstallJarTask(jarAt("b"), none, none), typeid(InstallLauncherTask)},
      {f.factory.createSideBySideDownloadsTask(
           {tasks::PlannedDownload{options("http://x/", "d"), none, none},
            tasks::PlannedDownload{options("http://y/", "e"), none, none}}),
       typeid(SideBySideDownloadsTask)},
  };
  for (const Made& m : made) {
    ASSERT_TRUE(m.task);
    // Through a reference to a polymorphic class, typeid gives the type of the actual object.
    // Applied to the pointer it would name the shared_ptr instead.
    const Task& task = *m.task;
    EXPECT_EQ(typeid(task), m.type);
    // Throws std::bad_weak_ptr if the factory made the task without handing it to a shared_ptr.
    std::shared_ptr<Task> self = m.task->shared_from_this();
    EXPECT_EQ(self.get(), m.task.get());
    // The two owners are the vector's entry and self. A higher count would mean that something
    // else still holds the task.
    EXPECT_EQ(m.task.use_count(), 2) << m.type.name();
  }
}

TEST(DefualtTaskFactory, MessageTasksKeepTheirTextAndFlag) {
  FactoryFixture f;
  auto fail =
      std::dynamic_pointer_cast<FailMessageTask>(f.factory.createFailMessageTask("a", true));
  auto keep =
      std::dynamic_pointer_cast<FailMessageTask>(f.factory.createFailMessageTask("b", false));
  // The casts give null for another task type, so this check has to come before the fields are
  // read.
  ASSERT_TRUE(fail && keep);
  EXPECT_EQ(fail->message, "a");
  EXPECT_TRUE(fail->fatal);
  EXPECT_EQ(keep->message, "b");
  EXPECT_FALSE(keep->fatal);
  EXPECT_EQ(f.factory.createWarnLogTask("w")->message, "w");
}

// A download made by the factory fetches its URL into its destination, checks
// the given digest with the given number of tries, and queues the right
// successor with itself as origin.
TEST(DefualtTaskFactory, DownloadGetsItsArgumentsInOrder) {
  // Runs both outcomes, because success and failure have the same type and swapping them would
  // still compile. A good digest must reach the first, a bad one the second.
  for (bool goodHash : {true, false}) {
    FactoryFixture f;
    LoopbackServer server;
    server.serve("/file", Reply::text("payload"));
    auto success = std::make_shared<ProbeTask>(f.log, f.factory);
    auto failure = std::make_shared<ProbeTask>(f.log, f.factory);
    // The wrong digest is well formed but belongs to another text, so only the comparison can
    // fail.
    std::string hash = goodHash ? sha1Of("payload") : sha1Of("other");
    auto download = f.factory.createDownloadFileTask(server.url("/file"), f.dir / "out.bin",
                                                     "Getting it", 2, hash, success, failure);
    Platform* platform = &f.fake;
    TaskRunner runner(platform, f.window, f.settings);
    // The first task has no predecessor, hence the null origin. The probe must later see the
    // download as its own.
    runner.addTask(download, nullptr);
    runner.runTasks(nullptr);

    ProbeTask& ran = goodHash ? *success : *failure;
    EXPECT_EQ(ran.runs, 1);
    EXPECT_EQ(ran.seenOrigin, download.get());
    EXPECT_EQ((goodHash ? failure : success)->runs, 0);
    // The fourth argument allows 2 tries: a matching digest needs one request, while a wrong one
    // uses up both before the failure task runs.
    EXPECT_EQ(server.requestCount("/file"), goodHash ? 1 : 2);
    // After the wrong digest the rejected payload must not be readable at the destination.
    EXPECT_EQ(readFile(f.dir / "out.bin"), goodHash ? "payload" : "");
    // at(0) throws if no status text was recorded, so the test fails instead of reading past the
    // end.
    EXPECT_EQ(f.window.callsNamed("setStatusText").at(0).arg, "Getting it");
  }
}

}  // namespace
}  // namespace fwtest

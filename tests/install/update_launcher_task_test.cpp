/*
 * Checks what the update task does with a finished download on each platform, and whether the run
 * goes on afterwards. Each test sets the fake platform's flags, runs the task with a recorder
 * queued behind it, and reads the outcome from the journal of recorders that ran and the
 * platform's list of calls. An empty journal means the task stopped the run. In the Windows tests
 * a real program is started, or fails to start, as the updater.
 */
#include "tasks/UpdateLauncherTask.h"

#include <gtest/gtest.h>

#include "InstallFixtures.h"

namespace fwtest {
namespace {

// The task runs on the fake platform, which records unpackUpdater instead
// of installing anything (the installation itself is tested on its own).
class UpdateLauncherTaskTest : public ::testing::Test {
 public:
  // Runs task with "queued" behind it and answers the recorded tasks that
  // ran, in order.
  std::vector<std::string> runOnFake(std::shared_ptr<Task> task) {
    TaskRunner runner{env.fakePlatform, env.window, env.settings};
    runner.addTask(task, nullptr);
    runner.addTask(env.recorder("queued"), nullptr);
    runner.runTasks(nullptr);
    std::vector<std::string> names;
    // The journal belongs to env, not to the runner, so a second call in one test also returns the
    // earlier names unless it is cleared.
    for (const TaskRun& r : env.journal) names.push_back(r.name);
    return names;
  }

  // An updater program that writes its arguments, one a line, to argsFile.
  void installUpdaterProgram() {
    // The arguments go to a ".part" file that is then renamed, so a waiting test never reads a
    // half-written list.
    writeFile(updater, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + ".part'\nmv '" +
                           argsFile + ".part' '" + argsFile + "'\n");
    fs::permissions(updater, fs::perms::owner_all);
  }

  InstallEnvironment env;
  std::string download = env.dir / "tmpLauncher.tmp";
  std::string updater = env.dir / "NativeUpdater";
  std::string argsFile = env.dir / "updater-args.txt";
};

TEST_F(UpdateLauncherTaskTest, OnMacOSHandsTheDownloadToThePlatformAndGoesOn) {
  auto update = env.make<UpdateLauncherTask>(download, env.recorder("next"));
  EXPECT_EQ(runOnFake(update), std::vector<std::string>{"queued"});
  EXPECT_EQ(env.fake.calls().back(), "unpackUpdater " + download);
  EXPECT_TRUE(env.window.names().empty());
}

TEST_F(UpdateLauncherTaskTest, ElsewhereWithoutWindowsTheRunStops) {
  env.fake.osx = false;
  EXPECT_TRUE(runOnFake(env.make<UpdateLauncherTask>(download, nullptr)).empty());
  EXPECT_EQ(env.fake.calls().back(), "unpackUpdater " + download);
}

TEST_F(UpdateLauncherTaskTest, OnWindowsStartsTheUpdaterAndStops) {
  env.fake.osx = false;
  env.fake.windows = true;
  env.settings.nativeUpdaterPath = File(updater);
  // Inserted after the program's own path. "ignored" must not reach the updater, while --workDir
  // and its value must.
  env.args.insert(env.args.begin() + 1, {"ignored", "--workDir", env.dir.path()});
  installUpdaterProgram();

  EXPECT_TRUE(runOnFake(env.make<UpdateLauncherTask>(download, env.recorder("next"))).empty());
  EXPECT_EQ(env.fake.calls().back(), "unpackUpdater " + updater);
  // The updater is a separate process and may still be running when the task has returned.
  ASSERT_TRUE(waitForFile(argsFile));
  EXPECT_EQ(readFile(argsFile), env.settings.executablePath.getPath() + "\n" + download +
                                    "\n--workDir\n" + env.dir.path() +
                                    "\n--nativeLauncherVersion\n300-dev\n");
}

TEST_F(UpdateLauncherTaskTest, OnWindowsAnUpdaterThatCannotStartLeadsToTheNextTask) {
  env.fake.osx = false;
  env.fake.windows = true;
  env.settings.nativeUpdaterPath = File(env.dir / "missing/NativeUpdater");
  // "next" comes last because it is added behind the task already queued.
  EXPECT_EQ(runOnFake(env.make<UpdateLauncherTask>(download, env.recorder("next"))),
            (std::vector<std::string>{"queued", "next"}));
  env.journal.clear();
  // With no next task to fall back on, the failed start ends the run and "queued" does not run
  // either.
  EXPECT_TRUE(runOnFake(env.make<UpdateLauncherTask>(download, nullptr)).empty());
}

}  // namespace
}  // namespace fwtest

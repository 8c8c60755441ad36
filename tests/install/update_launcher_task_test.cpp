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
  EXPECT_TRUE(update->result().ok());
  EXPECT_TRUE(update->message.empty());
  EXPECT_TRUE(env.window.names().empty());
}

// The package install's values come from the settings; what the download
// (the task's origin) handed on goes with them, taken once.
TEST_F(UpdateLauncherTaskTest, HandsThePackageInstallItsValuesAndTheDownloadsUnpack) {
  env.settings.javaVersion = "v7";
  auto origin = env.recorder("download");
  origin->handedOn = download::ConsumedBody{download, env.dir / "staged", 1234};
  auto update = env.make<UpdateLauncherTask>(download, nullptr);
  TaskRunner runner{env.fakePlatform, env.window, env.settings};
  EXPECT_TRUE(update->run(runner, env.fakePlatform, env.window, env.settings, origin));
  const platform::PackageTarget& target = env.fake.lastPackageTarget;
  EXPECT_EQ(target.appDir, env.settings.appDir);
  EXPECT_EQ(target.dataDir, env.settings.launcherDir.getPath());
  EXPECT_EQ(target.runtimeVersion, "v7");
  EXPECT_EQ(target.x64, env.settings.x64);
  EXPECT_EQ(target.useJdk, env.settings.useJdk);
  ASSERT_TRUE(target.streamed);
  EXPECT_EQ(target.streamed->made, env.dir / "staged");
  EXPECT_EQ(target.streamed->size, 1234u);
  EXPECT_EQ(target.streamed->download, download);
  EXPECT_FALSE(origin->handedOn);
}

// A package that was not installed (the installation is kept) ends as a
// failed install of the runtime or the jar does: its result kept, a full
// disk's sentence as the message, the next task run next as the failure
// successor, and the run going on.
TEST_F(UpdateLauncherTaskTest, OnMacOSAFailedPackageInstallLeadsToTheNextTaskAndGoesOn) {
  struct Case {
    const char* name;
    InstallResult result;
    const char* message;
  };
  const std::string full = "Not enough disk space: 90 MB needed, 2 MB free in /Applications";
  const Case cases[] = {
      {"swap failed", InstallResult::failed(InstallResult::Phase::Swap, "rename failed", "/a"), ""},
      {"disk full", InstallResult::failed(InstallResult::Phase::Unpack, "Write: " + full, "/b"),
       full.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.journal.clear();
    env.fake.packageResult = c.result;
    auto update = env.make<UpdateLauncherTask>(download, env.recorder("next"));
    EXPECT_EQ(runOnFake(update), (std::vector<std::string>{"next", "queued"}));
    EXPECT_EQ(update->result().describe(), c.result.describe());
    EXPECT_EQ(update->message, c.message);
    ASSERT_EQ(env.journal.size(), 2u);
    EXPECT_EQ(env.journal[0].origin, update);

    env.journal.clear();
    EXPECT_EQ(runOnFake(env.make<UpdateLauncherTask>(download, nullptr)),
              std::vector<std::string>{"queued"});
  }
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

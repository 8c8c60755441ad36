// Links planted in the data folder or the runtime folder are removed or
// refused, never written through or emptied.
#include <gtest/gtest.h>

#include "InstallFixtures.h"
#include "entry/InstallPlaces.h"
#include "tasks/InstallLauncherTask.h"

namespace fwtest {
namespace {

class PlantedLinksTest : public ::testing::Test {
 public:
  PlantedLinksTest() {
    writeFile(outside.path() + "/precious/file", "keep");
    writeFile(outside.path() + "/precious.txt", "keep too");
  }
  void expectOutsideUntouched() {
    EXPECT_EQ(readFile(outside.path() + "/precious/file"), "keep");
    EXPECT_EQ(readFile(outside.path() + "/precious.txt"), "keep too");
  }

  TempDir outside;
  InstallEnvironment env;
};

TEST_F(PlantedLinksTest, RuntimeHousekeepingRemovesLinksWithoutFollowingThem) {
  const std::string runtimes = env.dir / "runtime/jre-x64";
  writeTree(runtimes + "/v2", {{"lib/jli/libjli.dylib", "kept runtime"}});
  fs::create_directory_symlink(outside.path() + "/precious", runtimes + "/v1");
  fs::create_directory_symlink(outside.path() + "/precious", runtimes + "/v3_tmp");
  fs::create_symlink(outside.path() + "/precious.txt", runtimes + "/leftover.tmp");
  env.settings.x64 = true;
  env.osx.clearTmpFiles(entry::installPlaces(&env.osx, env.settings));
  env.osx.clearOldJREs("v2", entry::installPlaces(&env.osx, env.settings));
  expectOutsideUntouched();
  for (const char* name : {"v1", "v3_tmp", "leftover.tmp"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtimes + "/" + name))) << name;
  }
  EXPECT_EQ(readFile(runtimes + "/v2/lib/jli/libjli.dylib"), "kept runtime");
}

TEST_F(PlantedLinksTest, TheJarInstallNeitherWritesThroughNorEmptiesPlantedLinks) {
  const std::string newJar = sampleData(5000, 1);
  writeFile(env.dir / "new.jar", newJar);
  lzmaPublish(env.dir / "new.jar", env.dir / "launchertmp.jar.lzma");
  writeFile(env.settings.launcherJar.getPath(), "old jar");
  // The staging folder and the journal's temporary name point elsewhere.
  fs::create_directory_symlink(outside.path() + "/precious", env.dir / ".fernwatch-staging");
  fs::create_symlink(outside.path() + "/precious.txt", env.dir / "install-journal.new");

  auto names = env.runAlone(env.make<InstallLauncherTask>(
      env.dir / "launcher", env.recorder("success"), env.recorder("failure")));
  EXPECT_EQ(names, (std::vector<std::string>{"success", "next"}));
  EXPECT_EQ(readFile(env.settings.launcherJar.getPath()), newJar);
  expectOutsideUntouched();
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.dir / ".fernwatch-staging")));
}

}  // namespace
}  // namespace fwtest

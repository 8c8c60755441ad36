// Failed updates with an installation to fall back on, the lock between
// updaters, and a disk that fills up during a download or an unpack.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "E2eFixture.h"
#include "SmallDisk.h"

namespace e2e {
namespace {

const char* const kJarUpdateFailed =
    "Fernwatch could not be updated: the new game files could not be installed. The installed "
    "version will start instead.";

class FailedUpdateTest : public EndToEndTest {
 protected:
  // r1 installed; r2 published with a jar the manifest's digest never meets.
  void installAndBreakTheNextJar() {
    install(ReleaseRecipe{});
    publishJarUpdate();
    fwtest::writeFile(releaseDir() + "/" + jarFile("r2"), "not the published jar");
  }
};

TEST_F(FailedUpdateTest, TheInstalledGameStartsAndAnUpdateThatKeepsFailingPauses) {
  installAndBreakTheNextJar();
  // Each of the first starts tries the update (three downloads), shows the
  // message and then runs the installed game; the restart does not update.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("start " + std::to_string(attempt));
    server.clearRequests();
    auto result = start();
    ASSERT_FALSE(result.timedOut) << "restart circle? " << result.output;
    EXPECT_TRUE(has(result.output, kJarUpdateFailed)) << result.output;
    EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
    EXPECT_EQ(requestsFor(jarFile("r2")), 3);
    EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  }
  // Three failures in a row: the next start runs the game without trying.
  server.clearRequests();
  auto paused = start();
  EXPECT_TRUE(has(paused.output, sampleLine("r1"))) << paused.output;
  EXPECT_FALSE(has(paused.output, kJarUpdateFailed)) << paused.output;
  EXPECT_EQ(requestsFor(jarFile("r2")), 0);
  EXPECT_TRUE(has(fwtest::readFile(data + "/nativelog.txt"), "3 times in a row"));
}

// Holds the installation lock as another updater would.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : mFd(open(path.c_str(), O_CREAT | O_WRONLY, 0644)) {
    locked = mFd >= 0 && flock(mFd, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (mFd >= 0) close(mFd);
  }
  bool locked = false;

 private:
  int mFd;
};

TEST_F(FailedUpdateTest, WhileAnUpdaterHoldsTheLockNoOtherUpdatesOrChangesAnything) {
  installAndBreakTheNextJar();
  HeldLock lock(data + "/updater.lock");
  ASSERT_TRUE(lock.locked);
  server.clearRequests();
  // The launcher waits, then starts the installed game as it is.
  auto launcher = start();
  ASSERT_FALSE(launcher.timedOut) << launcher.output;
  EXPECT_TRUE(has(launcher.output, sampleLine("r1"))) << launcher.output;
  EXPECT_TRUE(has(fwtest::readFile(data + "/nativelog.txt"),
                  "An update of this installation is running and does not end; starting the "
                  "installed game without updating"));
  EXPECT_EQ(server.requestCount(), 0);

  // An updater started meanwhile waits, then stops without touching anything.
  std::string updater = bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  std::string launcherPath = bundle + "/Contents/MacOS/launcher";
  auto second =
      runChain(updater,
               {updater, "--nativePath", bundle, "--nativeStartupPath", bundle + "/Contents",
                "--nativeExecutable", launcherPath, "--manifestUrl", manifestUrl()},
               {{"HOME", home}}, 120, root);
  ASSERT_FALSE(second.timedOut) << second.output;
  EXPECT_TRUE(has(fwtest::readFile(data + "/nativeupdaterlog.txt"),
                  "Another update of this installation is running; this one stops"));
  EXPECT_EQ(server.requestCount(), 0);
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
}

// A small file system of its own mounted as the data folder's and the
// bundle's home, filled up to a chosen free space before a start.
class FullDiskTest : public EndToEndTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    disk = std::make_unique<fwtest::SmallDisk>(root + "/small");
    if (!disk->mounted) GTEST_SKIP() << disk->problem;
    small = disk->path();
    makeInstallation(small);
  }
  void TearDown() override { disk.reset(); }

  void leaveFree(std::uintmax_t bytes) { ASSERT_TRUE(disk->leaveFree(bytes)); }

  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const std::string& dir : {bundle, data}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(dir, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == ".fernwatch-staging" || name == "install-journal" ||
            name == "tmpLauncher.tmp" || name == "launchertmp.jar.lzma" ||
            name.find(".unzip.tmp") != std::string::npos) {
          found.push_back(it->path().string());
        }
      }
    }
    return found;
  }

  std::unique_ptr<fwtest::SmallDisk> disk;
  std::string small;
};

// 0: the disk fills during the package's download; 1: during its unpack.
// 2 and 3: the same for the jar of an update.
TEST_P(FullDiskTest, AFullDiskFailsTheInstallLeavesNothingAndTheNextStartWorks) {
  const int step = GetParam();
  std::string release = "r1";
  std::uintmax_t packed;
  if (step < 2) {
    publishOrFail(ReleaseRecipe{});
    packed = fs::file_size(releaseDir() + "/" + packageFile("r1"));
  } else {
    install(ReleaseRecipe{});
    publishJarUpdate();
    release = "r2";
    packed = fs::file_size(releaseDir() + "/" + jarFile("r2"));
  }
  const bool duringDownload = step % 2 == 0;
  SCOPED_TRACE(duringDownload ? "full during the download" : "full during the unpack");
  leaveFree(duringDownload ? packed / 2 : packed + packed / 4);

  auto full = start();
  ASSERT_FALSE(full.timedOut) << full.output;
  EXPECT_FALSE(has(full.output, sampleLine(release))) << full.output;
  if (step >= 2) {
    EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  } else {
    EXPECT_TRUE(installedRuntimes().empty());
    EXPECT_TRUE(fs::exists(bundle + "/Contents/MacOS/launcher"));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  fs::remove(small + "/filler");
  auto next = start();
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_TRUE(has(next.output, sampleLine(release))) << next.output;
  EXPECT_EQ(jarSha1(), File(sampleJar(release)).getSHA1());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

std::string stepName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"PackageDownload", "PackageUnpack", "JarDownload",
                                      "JarUnpack"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Steps, FullDiskTest, ::testing::Values(0, 1, 2, 3), stepName);

}  // namespace
}  // namespace e2e

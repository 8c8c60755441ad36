// Starts that must end with the game or with one clear message, never
// stranded: a fresh installation whose update fails, an update lock held by
// an updater that does not end, a download too slow to wait for, and two
// starts at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <thread>

#include "E2eFixture.h"
#include "SmallDisk.h"

namespace e2e {
namespace {

// The title every message box of the launcher and the updater shows first.
const char* const kMessageTitle = "Fernwatch updater\n";
const char* const kUpdateRunning =
    "An update of Fernwatch is running. Please start Fernwatch again when it has finished.";

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool isPackage(const std::string& file) {
  return file.size() > 4 && file.compare(file.size() - 4, 4, ".zip") == 0;
}

// What a Java start of a jar that is not there prints.
void expectNoJavaFailure(const std::string& output) {
  EXPECT_FALSE(has(output, "Exception")) << output;
  EXPECT_FALSE(has(output, "NoClassDefFoundError")) << output;
  EXPECT_FALSE(has(output, "\tat ")) << output;
  EXPECT_FALSE(has(output, "Failed to open library")) << output;
}

enum class FreshFault { PackageMissing, PackageCut, DiskFull, NoAddresses };

struct FreshCase {
  const char* name;
  FreshFault fault;
};

const FreshCase kFreshCases[] = {
    {"PackageMissing", FreshFault::PackageMissing},
    {"PackageCut", FreshFault::PackageCut},
    {"DiskFull", FreshFault::DiskFull},
    {"NoAddresses", FreshFault::NoAddresses},
};

void PrintTo(const FreshCase& c, std::ostream* out) { *out << c.name; }

class FreshInstallFailureTest : public EndToEndTest,
                                public ::testing::WithParamInterface<FreshCase> {
 protected:
  // Removes every "applink" and "url" member of the published manifest.
  void removeAddresses() {
    const std::string path = releaseDir() + "/launcher.json";
    std::string manifest = fwtest::readFile(path);
    const std::regex before(R"re(\s*"(applink|url)"\s*:\s*"[^"]*",)re");
    const std::regex last(R"re(,\s*"(applink|url)"\s*:\s*"[^"]*")re");
    manifest = std::regex_replace(std::regex_replace(manifest, before, ""), last, "");
    ASSERT_FALSE(has(manifest, "\"url\"")) << manifest;
    ASSERT_FALSE(has(manifest, "\"applink\"")) << manifest;
    ASSERT_TRUE(has(manifest, "\"sha1\"")) << manifest;
    fwtest::writeFile(path, manifest);
  }

  std::unique_ptr<fwtest::SmallDisk> disk;
};

// A fresh installation has nothing to fall back on: whatever breaks the
// update, the player sees one message and no Java start.
TEST_P(FreshInstallFailureTest, EndsWithOneMessageAndStartsNothing) {
  const FreshCase& c = GetParam();
  SCOPED_TRACE(c.name);
  if (c.fault == FreshFault::DiskFull) {
    disk = std::make_unique<fwtest::SmallDisk>(root + "/small");
    if (!disk->mounted) GTEST_SKIP() << disk->problem;
    ASSERT_NO_FATAL_FAILURE(makeInstallation(root + "/small"));
  }
  publishOrFail(ReleaseRecipe{});
  const std::uintmax_t packed = fs::file_size(releaseDir() + "/" + packageFile("r1"));
  switch (c.fault) {
    case FreshFault::PackageMissing:
      fs::remove(releaseDir() + "/" + packageFile("r1"));
      break;
    case FreshFault::PackageCut:
      server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
        if (isPackage(reply.file)) reply.closeAfterBytes = 100000;
      });
      break;
    case FreshFault::DiskFull:
      ASSERT_TRUE(disk->leaveFree(packed / 2));
      break;
    case FreshFault::NoAddresses:
      ASSERT_NO_FATAL_FAILURE(removeAddresses());
      break;
  }
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(occurrences(result.output, kMessageTitle), 1) << result.output;
  // Nothing is installed: the message may not promise a game.
  EXPECT_FALSE(has(result.output, "will start instead")) << result.output;
  expectNoJavaFailure(result.output);
  EXPECT_FALSE(has(result.output, "Fernwatch sample launcher")) << result.output;
  EXPECT_FALSE(fs::exists(data + "/launcher.jar"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FreshInstallFailureTest, ::testing::ValuesIn(kFreshCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A process that holds the installation lock and is stopped, as an updater
// that hangs: made with fork, it takes the flock and stops itself.
class StoppedHolder {
 public:
  explicit StoppedHolder(const std::string& lockPath) {
    mPid = fork();
    if (mPid == 0) {
      int fd = open(lockPath.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      kill(getpid(), SIGSTOP);
      for (;;) pause();
    }
    int status = 0;
    stopped = mPid > 0 && waitpid(mPid, &status, WUNTRACED) == mPid && WIFSTOPPED(status);
  }
  ~StoppedHolder() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
  bool stopped = false;

 private:
  pid_t mPid = -1;
};

struct HeldLockCase {
  const char* name;
  bool installed;
  bool swapping;  // an install-journal in the data folder
};

const HeldLockCase kHeldLockCases[] = {
    {"CompleteInstallation", true, false},
    {"FreshInstallation", false, false},
    {"SwapInProgress", true, true},
};

void PrintTo(const HeldLockCase& c, std::ostream* out) { *out << c.name; }

class HeldLockTest : public EndToEndTest, public ::testing::WithParamInterface<HeldLockCase> {};

// The lock's holder never ends: after the wait a complete installation
// starts as it is, without reading the manifest; without one, or with a
// swap half done, the player is told an update is running.
TEST_P(HeldLockTest, AStoppedUpdaterDoesNotKeepThePlayerFromACompleteInstallation) {
  const HeldLockCase& c = GetParam();
  SCOPED_TRACE(c.name);
  if (c.installed) {
    install(ReleaseRecipe{});
  } else {
    publishOrFail(ReleaseRecipe{});
    fs::create_directories(data);
  }
  if (c.swapping) fwtest::writeFile(data + "/install-journal", "");
  StoppedHolder holder(data + "/updater.lock");
  ASSERT_TRUE(holder.stopped);
  server.clearRequests();
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(server.requestCount(), 0);
  expectNoJavaFailure(result.output);
  const std::string log = fwtest::readFile(data + "/nativelog.txt");
  if (c.installed && !c.swapping) {
    EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
    EXPECT_EQ(occurrences(result.output, kMessageTitle), 0) << result.output;
    EXPECT_TRUE(has(log,
                    "An update of this installation is running and does not end; starting the "
                    "installed game without updating"))
        << log;
  } else {
    EXPECT_FALSE(has(result.output, "Fernwatch sample launcher")) << result.output;
    EXPECT_EQ(occurrences(result.output, kMessageTitle), 1) << result.output;
    EXPECT_TRUE(has(result.output, kUpdateRunning)) << result.output;
    EXPECT_TRUE(has(log, "An update of this installation is running; not starting another one"))
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldLockTest, ::testing::ValuesIn(kHeldLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SlowDownloadTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    extraEnv["FERNWATCH_DOWNLOAD_ESTIMATE_AFTER"] = "2";
    extraEnv["FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND"] = "60";
  }
  // Serves the release with ranges and a validator; the package at
  // bytesPerSecond (0: as fast as it goes).
  void servePackageAt(uint64_t bytesPerSecond) {
    server.serveDirectory("/release", releaseDir(), [bytesPerSecond](fwtest::Reply& reply, int) {
      if (!isPackage(reply.file)) return;
      reply.ranges = true;
      reply.etag = "\"package\"";
      reply.bytesPerSecond = bytesPerSecond;
    });
  }
};

// 1.2 kB/s is above the stall floor but would take a day: the update is put
// off at once, the installed game starts, and the next start continues the
// download where it stopped.
TEST_F(SlowDownloadTest, AnUpdateThatWouldTakeTooLongIsPutOffAndResumedAtTheNextStart) {
  install(ReleaseRecipe{});
  publishPackageUpdate();
  servePackageAt(1200);
  auto slow = start();
  ASSERT_FALSE(slow.timedOut) << slow.output;
  EXPECT_TRUE(has(slow.output, sampleLine("r1"))) << slow.output;
  EXPECT_EQ(occurrences(slow.output, kMessageTitle), 0) << slow.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  const std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_TRUE(has(updaterLog,
                  "Slow downloads: an update with a game installed is put off beyond 60 s left "
                  "(estimated after 2 s)"))
      << updaterLog;
  EXPECT_TRUE(has(updaterLog, "Download put off: the download would take")) << updaterLog;
  EXPECT_TRUE(has(updaterLog, "The update is put off until the next start")) << updaterLog;
  const std::string partial = data + "/tmpLauncher.tmp.partial";
  ASSERT_TRUE(fs::exists(partial));
  const std::uintmax_t kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);

  servePackageAt(0);
  server.clearRequests();
  auto next = start();
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_TRUE(has(next.output, sampleLine("r1"))) << next.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{"17-e2e-next"});
  auto asked = server.requests("/release/" + packageFile("r2"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(server.bytesServed("/release/" + packageFile("r2")),
            fs::file_size(releaseDir() + "/" + packageFile("r2")) - kept);
  EXPECT_FALSE(fs::exists(partial));
}

// With nothing installed there is nothing to start instead: the download
// goes on, showing how long it will take.
TEST_F(SlowDownloadTest, AFreshInstallationKeepsWaitingAndShowsTheEstimate) {
  extraEnv["FERNWATCH_DOWNLOAD_ESTIMATE_AFTER"] = "1";
  extraEnv["FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND"] = "0";
  publishOrFail(ReleaseRecipe{});
  const std::uintmax_t packed = fs::file_size(releaseDir() + "/" + packageFile("r1"));
  // About four seconds for the whole package.
  servePackageAt(packed / 4);
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_TRUE(std::regex_search(
      result.output,
      std::regex(R"re(Downloading application \((about \d+ min|less than a minute) left\))re")))
      << result.output;
  const std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_FALSE(has(updaterLog, "Download put off")) << updaterLog;
  EXPECT_FALSE(has(updaterLog, "The update is put off")) << updaterLog;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
}

// Two starts at once on a fresh installation: one download of the package,
// and one game (the second start leaves it to the first).
TEST_F(EndToEndTest, TwoStartsAtOnceDownloadThePackageOnceAndStartOneGame) {
  publishOrFail(ReleaseRecipe{});
  const std::uintmax_t packed = fs::file_size(releaseDir() + "/" + packageFile("r1"));
  // The package takes about three seconds, so that both starts overlap.
  server.serveDirectory("/release", releaseDir(), [packed](fwtest::Reply& reply, int) {
    if (isPackage(reply.file)) reply.bytesPerSecond = packed / 3;
  });
  ChainResult first, second;
  std::thread other([&] { second = start(); });
  first = start();
  other.join();
  ASSERT_FALSE(first.timedOut) << first.output;
  ASSERT_FALSE(second.timedOut) << second.output;
  const std::string both = first.output + second.output;
  EXPECT_EQ(occurrences(both, sampleLine("r1")), 1) << both;
  EXPECT_EQ(requestsFor(packageFile("r1")), 1);
  EXPECT_EQ(occurrences(both, kMessageTitle), 0) << both;
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
}

}  // namespace
}  // namespace e2e

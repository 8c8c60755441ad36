// PlatformCommon's housekeeping of the runtime directories, its unpack
// wrappers and the release of the window, in a temporary current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "platform/PlatformCommon.h"
#include "support/FakePlatform.h"
#include "support/RecordingWindow.h"

namespace {

namespace fs = std::filesystem;
using fwtest::logLinesOf;
using fwtest::readFile;
using fwtest::writeFile;

// PlatformCommon with the system-specific operations answered trivially.
class CommonPlatform : public PlatformCommon {
 public:
  using PlatformCommon::PlatformCommon;
  std::string getPlatformName() const override { return "test"; }
  std::string getAppDataFolder() override { return ""; }
  std::string getApplicationExecutableName(const std::vector<std::string>&) override { return ""; }
  std::string getApplicationDir(const std::vector<std::string>&) override { return ""; }
  bool is64Compatible() override { return true; }
  void showMessageBox(std::string, Settings&) override {}
  void setRunDir(const std::string&) override {}
  std::string getOSFriendlyName() override { return "test"; }
  std::string getJavaExecutablePath() override { return ""; }
  bool isWindows() override { return false; }
  bool isOSX() override { return false; }

  // Fills the inherited mWindow directly, so a test can give the platform a window without opening
  // a real one. The argument is moved on, so no extra reference stays behind in this call.
  void holdWindow(std::shared_ptr<Window> window) { mWindow = std::move(window); }
};

class PlatformCommonHousekeepingTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so settings is still null until the body assigns it. The
  // fake's paths are set before Settings is constructed from it. The calls under test get no
  // directory argument, which is why the process itself moves into the temporary directory.
  PlatformCommonHousekeepingTest() : previousDir(fs::current_path()) {
    fake.appDir = app.path();
    fake.appDataFolder = app.path();
    fake.executable = app / "launcher";
    settings = std::make_unique<Settings>(&fake, arguments);
    fs::current_path(app.path());
  }
  // The body runs before the members are destroyed, so the process has left the temporary
  // directory by the time app goes, and the next test starts from the original directory.
  ~PlatformCommonHousekeepingTest() override { fs::current_path(previousDir); }

  // Sorted names of the entries of dir (relative to the app directory).
  std::vector<std::string> entries(const std::string& dir) {
    // Directory iteration has no defined order, hence the sort below. A missing dir makes the
    // iterator throw, so a test that expects an empty list also proves that the folder itself is
    // still there.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app / dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runtimes are removed in whatever order the directory lists them, so tests that expect several
  // log lines compare them sorted.
  std::vector<std::string> sortedLog() {
    std::vector<std::string> lines = logLinesOf(logPath);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Puts a file two levels down, so removing a runtime means removing a whole tree. The kindDir
  // joins jre or jdk with x64 or x32, the choice that settings->useJdk and settings->x64 make for
  // the code under test.
  void makeRuntime(const std::string& kindDir, const std::string& name) {
    writeFile(app / ("runtime/" + kindDir + "/" + name + "/bin/java"), "java");
  }

  fwtest::TempDir app;
  fs::path previousDir;
  std::vector<std::string> arguments{"launcher"};
  fwtest::FakePlatform fake;
  std::unique_ptr<Settings> settings;
  // The declaration order matters from here on: log is built from logPath and platform from log,
  // and members are initialised in the order they are declared.
  std::string logPath = app / "nativelog.txt";
  LogFile log{logPath, false, false};
  CommonPlatform platform{log};
};

TEST_F(PlatformCommonHousekeepingTest, ClearOldJREsKeepsOnlyTheNamedRuntime) {
  settings->x64 = true;
  for (const char* name : {"1.8.0_51", "1.8.0_60", "1.8.0_6"}) makeRuntime("jre-x64", name);
  writeFile(app / "runtime/jre-x64/notes", "a plain file is no runtime");
  makeRuntime("jre-x32", "1.8.0_51");
  makeRuntime("jdk-x64", "1.8.0_51");

  platform.clearOldJREs("1.8.0_60", entry::installPlaces(&platform, *settings));
  EXPECT_EQ(entries("runtime/jre-x64"), (std::vector<std::string>{"1.8.0_60", "notes"}));
  EXPECT_EQ(sortedLog(), (std::vector<std::string>{"1.8.0_51 does not match 1.8.0_60",
                                                   "1.8.0_6 does not match 1.8.0_60"}));
  EXPECT_EQ(entries("runtime/jre-x32"), std::vector<std::string>{"1.8.0_51"});
  EXPECT_EQ(entries("runtime/jdk-x64"), std::vector<std::string>{"1.8.0_51"});
}

TEST_F(PlatformCommonHousekeepingTest, ClearOldJREsWithTheOnlyRuntimeDoesNothing) {
  settings->x64 = false;
  makeRuntime("jre-x32", "1.8.0_60");
  platform.clearOldJREs("1.8.0_60", entry::installPlaces(&platform, *settings));
  EXPECT_EQ(entries("runtime/jre-x32"), std::vector<std::string>{"1.8.0_60"});
  EXPECT_TRUE(logLinesOf(logPath).empty());
}

TEST_F(PlatformCommonHousekeepingTest, ClearOldJREsWithEmptyKeepRemovesEveryRuntime) {
  settings->x64 = true;
  settings->useJdk = true;
  makeRuntime("jdk-x64", "a");
  makeRuntime("jdk-x64", "B");
  makeRuntime("jre-x64", "a");
  platform.clearOldJREs("", entry::installPlaces(&platform, *settings));
  EXPECT_TRUE(entries("runtime/jdk-x64").empty());
  EXPECT_EQ(sortedLog(), (std::vector<std::string>{"B does not match ", "a does not match "}));
  EXPECT_EQ(entries("runtime/jre-x64"), std::vector<std::string>{"a"});
}

TEST_F(PlatformCommonHousekeepingTest, ClearOldJREsComparesNamesExactly) {
  settings->x64 = true;
  makeRuntime("jre-x64", "1.8.0_60");
  makeRuntime("jre-x64", "1.8.0_60b");
  platform.clearOldJREs("1.8.0_6", entry::installPlaces(&platform, *settings));
  EXPECT_TRUE(entries("runtime/jre-x64").empty());
  EXPECT_EQ(logLinesOf(logPath).size(), 2u);
}

TEST_F(PlatformCommonHousekeepingTest, ClearTmpFilesRemovesInterruptedInstallations) {
  for (bool useJdk : {false, true}) {
    SCOPED_TRACE(useJdk);
    settings->x64 = true;
    settings->useJdk = useJdk;
    makeRuntime("jre-x64", "1.8.0_tmp");
    makeRuntime("jre-x64", "tmp");
    makeRuntime("jre-x64", "1.8.0_60");
    writeFile(app / "runtime/jre-x64/download.tmp", "partial");
    writeFile(app / "runtime/jre-x64/tmpfile", "partial");
    writeFile(app / "runtime/jre-x64/data", "keep");
    makeRuntime("jdk-x64", "1.8.0_tmp");
    makeRuntime("jre-x32", "1.8.0_tmp");

    platform.clearTmpFiles(entry::installPlaces(&platform, *settings));
    EXPECT_EQ(entries("runtime/jre-x64"), (std::vector<std::string>{"1.8.0_60", "data", "tmp"}));
    EXPECT_EQ(entries("runtime/jdk-x64"), std::vector<std::string>{"1.8.0_tmp"});
    EXPECT_EQ(entries("runtime/jre-x32"), std::vector<std::string>{"1.8.0_tmp"});
  }
  EXPECT_TRUE(logLinesOf(logPath).empty());
}

TEST_F(PlatformCommonHousekeepingTest, HousekeepingWithoutRuntimeDirectoryDoesNothing) {
  settings->x64 = true;
  platform.clearTmpFiles(entry::installPlaces(&platform, *settings));
  platform.clearOldJREs("1.8.0_60", entry::installPlaces(&platform, *settings));
  EXPECT_FALSE(fs::exists(app / "runtime"));
  EXPECT_TRUE(logLinesOf(logPath).empty());
}

TEST_F(PlatformCommonHousekeepingTest, UnpackWrappersRunTheUnpackers) {
  const std::string data = fwtest::sampleData(50 * 1024);
  writeFile(app / "src/dir/payload", data);
  // Packs twice: zip writes pack.zip one level up, then xz wraps it as pack.zip.lzma. The two
  // unpack calls below undo these layers in reverse order.
  fwtest::shell("zip -q -r ../pack.zip dir && xz --format=lzma -k ../pack.zip", app / "src");
  platform.unpackLZMA(app / "pack.zip.lzma", app / "unpacked.zip");
  // Neither runtime nor its subfolders exist yet, so the unpack has to create the whole path.
  platform.unpackZip(app / "unpacked.zip", app / "runtime/jre-x64/1.8.0_tmp");
  EXPECT_TRUE(readFile(app / "runtime/jre-x64/1.8.0_tmp/dir/payload") == data);
  // Not sorted, since the two calls run one after the other and the order of their lines is part
  // of the check. The / binds tighter than +, so each path is joined before the text is put in
  // front.
  EXPECT_EQ(logLinesOf(logPath),
            (std::vector<std::string>{"Unpack " + app / "pack.zip.lzma", "Unpack successful",
                                      "Unpack " + app / "unpacked.zip", "Unpack successful"}));
}

TEST_F(PlatformCommonHousekeepingTest, CloseWindowReleasesTheWindow) {
  auto window = std::make_shared<fwtest::RecordingWindow>(&platform);
  // A weak pointer watches the window without keeping it alive. As the shared pointer is moved
  // away below, the platform's reference decides when the window is destroyed.
  std::weak_ptr<Window> watch = window;
  platform.holdWindow(std::move(window));
  EXPECT_FALSE(watch.expired());
  platform.closeWindow();
  EXPECT_TRUE(watch.expired());
  platform.closeWindow();  // nothing held: still fine
}

}  // namespace

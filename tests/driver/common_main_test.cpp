// The update driver in process: "--clean", an invalid start directory and a
// chain that ends with a failure message, on a FakePlatform.
#include "tasks/commonMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/CheckConfigurationTask.h"
#include "files/LogFile.h"
#include "support/FakePlatform.h"
#include "support/LoopbackServer.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

// Entries of the app folder that "--clean" must delete, looked up as direct children, so "runtime"
// stands for the whole tree down to its java file. The fixture's keep.txt is left out because it
// has to survive.
const std::vector<std::string> kCleaned = {"game", "runtime", "tools", "nativelog.txt",
                                           "launcherLog.txt"};

// An installation in a temporary folder, which is made the current
// directory (the fake platform's setRunDir changes nothing) for the test.
struct DriverFixture {
  // The current directory is saved before the body changes it. The destructor body puts it back
  // before the members go, so the process has left the temporary folder by the time dir is
  // destroyed.
  DriverFixture() : previous(fs::current_path()) {
    fake.appDataFolder = dir / "data";
    fake.appDir = dir / "app";
    fake.executable = dir / "app/MacOS/launcher";
    writeFile(fake.executable, "launcher");
    for (const char* f : {"game/launcher.jar", "runtime/jre-x64/1.8.0_40/bin/java", "tools/t",
                          "nativelog.txt", "launcherLog.txt", "keep.txt"}) {
      writeFile(dir / ("app/" + std::string(f)), "x");
    }
    fs::current_path(dir / "app");
    // With the manifest answered by a 404, a run that reaches the update chain ends in the
    // download failure.
    server.serve("/launcher.json", Reply::withStatus(404));
  }
  ~DriverFixture() { fs::current_path(previous); }

  // Builds the arguments like a real command line, program path first, and puts the test's own
  // after the manifest URL. The data folder must exist before the log is opened in it. The log is
  // local, so it is destroyed before a test reads the file.
  void run(std::vector<std::string> extra) {
    std::vector<std::string> args{fake.executable, "--manifestUrl", server.url("/launcher.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::create_directories(dir / "data");
    LogFile log(dir / "data/updaterlog.txt", false, false);
    commonMain(&fake, &window, log, args, planning);
  }
  bool present(const std::string& name) const { return fs::exists(dir / ("app/" + name)); }
  // Matches a whole recorded call, not a part of one. The local variable makes begin and end come
  // from the same container.
  bool called(const std::string& call) const {
    auto calls = fake.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  fs::path previous;
  TempDir dir;
  LoopbackServer server;
  FakePlatform fake;
  // Takes the address of fake, which is therefore declared first and outlives the window.
  RecordingWindow window{&fake};
  config::CheckConfigurationMaker planning;
};

TEST(CommonMain, CleanRemovesTheInstalledDataAndStartsNoTask) {
  DriverFixture f;
  f.run({"--clean"});
  for (const std::string& name : kCleaned) EXPECT_FALSE(f.present(name)) << name;
  EXPECT_TRUE(f.present("keep.txt"));
  EXPECT_TRUE(f.called("clearTmpFiles"));
  EXPECT_FALSE(f.called("closeWindow"));
  // No request, no window call and no message box together show that the run stopped before the
  // chain.
  EXPECT_EQ(f.server.requestCount(), 0);
  EXPECT_TRUE(f.window.calls().empty());
  EXPECT_TRUE(f.fake.messageBoxes().empty());
}

class NotTheCleanOption : public ::testing::TestWithParam<std::string> {};

// Anything but the exact option runs the chain: here the manifest is missing
// and nothing can run, so the run ends with the download failure's box, and
// still with closeWindow after it.
TEST_P(NotTheCleanOption, RunsTheUpdateChainAndClosesTheWindowAfterItsMessage) {
  DriverFixture f;
  // Starts as true so that the check below also fails when no box is shown. The hook samples the
  // calls at the moment of the box, which a look at the list after the run could not tell.
  bool closedBeforeBox = true;
  f.fake.onMessageBox = [&](const std::string&) { closedBeforeBox = f.called("closeWindow"); };
  f.run({GetParam()});
  for (const std::string& name : kCleaned) EXPECT_TRUE(f.present(name)) << name;
  EXPECT_EQ(f.server.requestCount("/launcher.json"), 1);
  EXPECT_EQ(f.fake.messageBoxes(),
            std::vector<std::string>{"Unable to download Fernwatch. Please try again later."});
  EXPECT_FALSE(closedBeforeBox);
  // Calling back() on an empty list is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(f.fake.calls().empty());
  EXPECT_EQ(f.fake.calls().back(), "closeWindow");
}

// Near misses of the option: other letter case, an attached value, a space before or after, one
// dash, and no dash.
INSTANTIATE_TEST_SUITE_P(Arguments, NotTheCleanOption,
                         ::testing::Values("--Clean", "--CLEAN", "--clean=yes", " --clean",
                                           "--clean ", "-clean", "clean"));

TEST(CommonMain, InvalidStartDirectoryEndsBeforeHousekeepingAndClean) {
  DriverFixture f;
  // The path exists but is a regular file, so the check has to be for a directory and not just for
  // existence.
  std::string plainFile = f.dir / "app/keep.txt";
  // "--clean" is passed as well, so the surviving files prove that the directory is checked first.
  f.run({"--workDir", plainFile, "--clean"});
  EXPECT_EQ(f.fake.messageBoxes(),
            std::vector<std::string>{"Cannot start Fernwatch in \"" + plainFile +
                                     "\": the specified path is not a valid directory."});
  for (const std::string& name : kCleaned) EXPECT_TRUE(f.present(name)) << name;
  EXPECT_FALSE(f.called("clearTmpFiles"));
  EXPECT_FALSE(f.called("closeWindow"));
  EXPECT_EQ(f.server.requestCount(), 0);
}

TEST(CommonMain, WritesTheRuntimeReportToTheGivenLog) {
  DriverFixture f;
  f.run({"--clean"});
  // The log lies in the data folder beside app, out of reach of the names that "--clean" removes.
  std::string log = readFile(f.dir / "data/updaterlog.txt");
  EXPECT_NE(log.find("300-dev"), std::string::npos) << log;
}

}  // namespace
}  // namespace fwtest

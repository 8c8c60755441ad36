#include <gtest/gtest.h>

#include "InstallFixtures.h"
#include "platform/PlatformOSX.h"

namespace fwtest {
namespace {

const std::string kUpdater = "Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
const std::string kUpdaterNoSuffix = "Fernwatch Updater/Contents/MacOS/nativeUpdater";

// What a bundle holds before the update: the content the package replaces,
// the programs and a file the package leaves alone.
const std::map<std::string, std::string> kInstalled{
    {"runtime/jre-x64/v1/bin/java", "old java"},
    {"runtime/jre-x64/v1/bin/oldtool", "old tool"},
    {"runtime/jre-x64/v1/lib/jli/libjli.dylib", "old library"},
    {"game/data.bin", "game data"},
    {"launcher.jar", "old launcher"},
    {"Updater.app/Contents/MacOS/updater", "old updater"},
    {"MacOS/launcher", "old native launcher"},
    {"Resources/icon.icns", "icon"},
};

// The package: a new copy of the bundle content under Contents.
const std::map<std::string, std::string> kPackage{
    {"Contents/MacOS/launcher", "new native launcher"},
    {"Contents/MacOS/JavaApplicationStub", "stub"},
    {"Contents/" + kUpdater, "new updater"},
    {"Contents/" + kUpdaterNoSuffix, "updater without suffix"},
    {"Contents/runtime/jre-x64/v1/bin/java", "new java"},
    {"Contents/runtime/jre-x64/v1/bin/sub/inner", "not a program"},
    {"Contents/runtime/jre-x64/v1/lib/jli/libjli.dylib", "new library"},
    {"Contents/runtime/jre-x64/v1/lib/jspawnhelper", "spawn helper"},
};

class PlatformOSXUpdaterTest : public ::testing::Test {
 public:
  PlatformOSXUpdaterTest() {
    env.settings.appDir = contents;
    env.settings.x64 = true;
    env.settings.useJdk = false;
    env.settings.javaVersion = "v1";
  }

  std::string path(const std::string& rel) const { return contents + "/" + rel; }

  InstallResult unpack() {
    return env.osx.unpackUpdater(File(download), packageTarget(env.settings), env.window);
  }

  void expectWindowCallsOfTheSetupOnly() {
    EXPECT_EQ(env.window.names(),
              (std::vector<std::string>{"setProgress(100)", "setStatusText(Setting up application)",
                                        "setDetailText()", "setIndeterminate(1)"}));
  }

  InstallEnvironment env;
  std::string contents = env.dir / "Fernwatch.app/Contents";
  std::string download = env.dir / "tmpLauncher.tmp";
  bool made = fs::create_directories(contents);
  CurrentDir cwd{contents};
};

TEST_F(PlatformOSXUpdaterTest, ReplacesTheBundleContentAndMakesItsProgramsExecutable) {
  writeTree(contents, kInstalled);
  zipTree(download, kPackage);
  EXPECT_EQ(unpack().describe(), "done");

  std::map<std::string, std::string> expected{{"Resources/icon.icns", "icon"}};
  for (const auto& [rel, content] : kPackage) expected[rel.substr(9)] = content;
  EXPECT_EQ(readTree(contents), expected);
  const std::vector<std::string> programs{
      "MacOS/launcher", "MacOS/JavaApplicationStub",   kUpdater,
      kUpdaterNoSuffix, "runtime/jre-x64/v1/bin/java", "runtime/jre-x64/v1/lib/jspawnhelper"};
  for (const std::string& program : programs) {
    EXPECT_EQ(modeOf(path(program)), 0755) << program;
  }
  EXPECT_EQ(modeOf(path("runtime/jre-x64/v1/bin/sub/inner")) & 0111, 0);
  EXPECT_EQ(modeOf(path("runtime/jre-x64/v1/lib/jli/libjli.dylib")) & 0111, 0);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_NE(env.logText().find("Java bin dir: ./runtime/jre-x64/v1/bin\n"), std::string::npos)
      << env.logText();
  expectWindowCallsOfTheSetupOnly();
}

TEST_F(PlatformOSXUpdaterTest, InstallsIntoABundleWithNothingToClear) {
  zipTree(download, {{"Contents/MacOS/launcher", "new native launcher"},
                     {"Contents/" + kUpdater, "new updater"}});
  EXPECT_EQ(unpack().describe(), "done");

  EXPECT_EQ(readTree(contents),
            (std::map<std::string, std::string>{{"MacOS/launcher", "new native launcher"},
                                                {kUpdater, "new updater"}}));
  EXPECT_EQ(modeOf(path(kUpdater)), 0755);
  EXPECT_FALSE(fs::exists(download));
}

TEST_F(PlatformOSXUpdaterTest, PackageWithoutTheSettingsRuntimeMakesNothingInItExecutable) {
  env.settings.javaVersion = "v9";
  zipTree(download, kPackage);
  EXPECT_EQ(unpack().describe(), "done");

  EXPECT_EQ(readFile(path("runtime/jre-x64/v1/bin/java")), "new java");
  EXPECT_EQ(modeOf(path("runtime/jre-x64/v1/bin/java")) & 0111, 0);
  EXPECT_EQ(modeOf(path("MacOS/launcher")), 0755);
  EXPECT_NE(env.logText().find("Java bin dir: ./runtime/jre-x64/v9/bin\n"), std::string::npos);
}

// A download that is no whole package must not cost the installation that
// runs now.
TEST_F(PlatformOSXUpdaterTest, IncompletePackageKeepsTheInstallation) {
  struct Case {
    const char* name;
    std::function<void(PlatformOSXUpdaterTest&)> prepare;
  };
  const Case cases[] = {
      {"no download", [](PlatformOSXUpdaterTest&) {}},
      {"not a ZIP", [](PlatformOSXUpdaterTest& t) { writeFile(t.download, sampleData(4000)); }},
      {"cut short",
       [](PlatformOSXUpdaterTest& t) {
         zipTree(t.download, kPackage);
         truncateFile(t.download, fs::file_size(t.download) - 30);
       }},
      {"empty archive",
       [](PlatformOSXUpdaterTest& t) {
         writeFile(t.download, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
       }},
  };
  writeTree(contents, kInstalled);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    InstallResult result = unpack();
    EXPECT_EQ(result.phase, InstallResult::Phase::Unpack) << result.describe();
    EXPECT_EQ(result.path, download);
    EXPECT_EQ(readTree(contents), kInstalled);
    EXPECT_FALSE(fs::exists(download));
  }
  EXPECT_NE(env.logText().find("Not a complete package, the installation is kept: "),
            std::string::npos);
}

TEST_F(PlatformOSXUpdaterTest, DotDotEntriesStayInsideTheBundle) {
  handBuiltZip(download, {{"Contents/", ""},
                          {"Contents/MacOS/", ""},
                          {"Contents/MacOS/launcher", "new native launcher"},
                          {"Contents/../../escaped.txt", "outside"},
                          {"../escaped.txt", "outside"}});
  unpack();

  EXPECT_EQ(readFile(path("MacOS/launcher")), "new native launcher");
  EXPECT_FALSE(fs::exists(env.dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(env.dir / "Fernwatch.app/escaped.txt"));
  EXPECT_FALSE(fs::exists(fs::path(env.dir.path()).parent_path() / "escaped.txt"));
}

}  // namespace
}  // namespace fwtest

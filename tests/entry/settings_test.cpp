#include "entry/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "TempDir.h"
#include "files/LogFile.h"
#include "platform/PlatformOSX.h"

namespace {

namespace fs = std::filesystem;
using fwtest::TempDir;
using Args = std::vector<std::string>;

// The macOS platform with its message boxes recorded and, optionally, the
// answer of isOSX changed.
class TestPlatform : public PlatformOSX {
 public:
  TestPlatform(LogFile& log, bool osx) : PlatformOSX(log), mOSX(osx) {}
  void showMessageBox(std::string text, Settings&) override { boxes.push_back(text); }
  // The answer decides where the launcher lives: with true the start directory is used as it is,
  // with false a "game" folder below the application directory.
  bool isOSX() override { return mOSX; }
  // Texts in the order they were shown, so that a test can tell a message that was displayed from
  // one that was only recorded.
  std::vector<std::string> boxes;

 private:
  bool mOSX;
};

// Runs each test in a scratch folder with HOME and the application
// directory inside it; restores the current directory and HOME afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir = fs::current_path();
    const char* home = getenv("HOME");
    // getenv gives null when HOME is unset, and a std::string cannot be built from null. The value
    // is copied because the setenv below may invalidate the pointer.
    previousHome = home ? home : "";
    setenv("HOME", (tmp / "home").c_str(), 1);
    fs::create_directories(tmp / "app/Contents");
    fs::create_directories(tmp / "start");
    fs::current_path(tmp / "start");
    // The system reports the current directory with symbolic links resolved, so paths made
    // absolute from it are compared with root. Paths handed over already absolute are compared
    // with tmp.
    root = fs::canonical(tmp.path()).string();
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so the process has left the scratch
    // folder by the time tmp goes away.
    fs::current_path(previousDir);
    setenv("HOME", previousHome.c_str(), 1);
  }
  // Process arguments as the launcher collects them: program first, then
  // the application directory option so that the settings stay in tmp.
  Args argsWith(Args extra) {
    // Three arguments come before the extra ones: the name of the first extra option is at index 3
    // and its value at index 4, the value of a second one at index 6.
    Args args{"/bin/launcher", "--nativeStartupPath", tmp / "app/Contents"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string appData() { return tmp / "home/Library/Application Support/fernwatch"; }

  // Declared before log and platform because members are initialised in this order: log opens a
  // path below tmp, and platform takes log.
  TempDir tmp;
  std::string root;
  LogFile log{tmp / "log.txt", false, true};
  TestPlatform platform{log, true};
  fs::path previousDir;
  std::string previousHome;
};

TEST_F(SettingsTest, WithoutOptionsEverythingLivesInTheDataFolder) {
  Args args{"/bin/launcher"};
  Args withApp = argsWith({});
  Settings settings(&platform, withApp);
  // The constructor appends its version option to the caller's own vector.
  EXPECT_EQ(withApp, (Args{"/bin/launcher", "--nativeStartupPath", tmp / "app/Contents",
                           "--nativeLauncherVersion", "300-dev"}));
  EXPECT_EQ(settings.startDir.getPath(), appData());
  EXPECT_EQ(settings.launcherDir.getPath(), appData());
  EXPECT_EQ(settings.tmpDir.getPath(), appData());
  EXPECT_EQ(settings.launcherJar.getPath(), appData() + "/launcher.jar");
  // The constructor has moved here from tmp/start, where SetUp left the process.
  EXPECT_EQ(fs::current_path().string(), root + "/app/Contents");
  EXPECT_EQ(settings.nativeLauncherVersion, "300-dev");
  EXPECT_EQ(settings.mainClass, "net.fernwatch.launcher.Main");
  EXPECT_EQ(settings.nativeUpdaterPath.getPath(), "tools/NativeUpdater.exe");
  EXPECT_EQ(settings.manifestUrl, FERNWATCH_MANIFEST_URL);
  EXPECT_TRUE(settings.x64);
  EXPECT_FALSE(settings.useJdk);
  EXPECT_EQ(settings.javaVersion, "");
  EXPECT_EQ(settings.javaLauncherHash, "");
  // The program's own file: the lookup asks the system, not argv[0].
  EXPECT_EQ(settings.applicationHash, File("/proc/self/exe").getSHA1());
  EXPECT_TRUE(settings.checkValidStartDirectory(&platform));
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(SettingsTest, RelativeWorkDirIsCreatedMadeAbsoluteAndHoldsTheJar) {
  fwtest::writeFile(tmp / "start/games/launcher.jar", "abc");
  // For --workDir the first one wins, unlike --tmpDir, but the second is still created and made
  // absolute. "games/one/.." becomes root/start/games although "one" does not exist.
  Args args = argsWith({"--workDir", "games/one/..", "--workDir", "other"});
  Settings settings(&platform, args);
  std::string games = root + "/start/games";
  EXPECT_EQ(args[4], games);
  EXPECT_EQ(args[6], root + "/start/other");
  EXPECT_TRUE(fs::is_directory(tmp / "start/other"));
  EXPECT_EQ(settings.startDir.getPath(), games);
  EXPECT_EQ(settings.launcherDir.getPath(), games);
  EXPECT_EQ(settings.tmpDir.getPath(), games);
  EXPECT_EQ(settings.javaLauncherHash, "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The Java side gets the rewritten absolute paths. The current directory has changed by now, so
  // a relative "games" would name another place.
  EXPECT_EQ(settings.getJavaArguments(),
            (Args{"--nativeStartupPath", tmp / "app/Contents", "--workDir", games, "--workDir",
                  root + "/start/other", "--nativeLauncherVersion", "300-dev"}));
}

TEST_F(SettingsTest, WorkDirNamingAPlainFileIsRecordedAndShownOnCheck) {
  fwtest::writeFile(tmp / "start/plain", "x");
  Args args = argsWith({"--workDir", "plain"});
  Settings settings(&platform, args);
  std::string expected = "Cannot start Fernwatch in \"" + root +
                         "/start/plain\": the specified path is not a valid directory.";
  EXPECT_EQ(settings.startDir.getPath(), "");
  EXPECT_EQ(settings.startDirErrorMessage, expected);
  // The constructor only records the message; the box appears when checkValidStartDirectory is
  // called, which also returns false.
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_FALSE(settings.checkValidStartDirectory(&platform));
  EXPECT_EQ(platform.boxes, (Args{expected}));
}

// The root and a literal "~" are directories like any other: the root is
// kept as "/", and "~" is a folder of that name, made and used in the same
// place, never the home folder.
TEST_F(SettingsTest, RootAndTildeAreTakenLiterally) {
  const struct {
    const char* name;
    Args options;
    std::string startDir;  // "" for the data folder
    std::string tmpDir;    // "" for the start directory
    std::string madeDir;   // a directory that must exist afterwards, "" for none
  } cases[] = {
      {"work dir root", {"--workDir", "/"}, "/", "", ""},
      {"work dir slashes", {"--workDir", "///"}, "/", "", ""},
      {"work dir tilde", {"--workDir", "~"}, root + "/start/~", "", root + "/start/~"},
      {"work dir below tilde",
       {"--workDir", "~/sub"},
       root + "/start/~/sub",
       "",
       root + "/start/~/sub"},
      {"work dir with trailing slash", {"--workDir", root + "/start/"}, root + "/start", "", ""},
      {"tmp dir root", {"--tmpDir", "/"}, "", "/", ""},
      {"tmp dir tilde", {"--tmpDir", "~"}, "", "~", root + "/app/Contents/~"},
  };
  // SetUp only names this folder in HOME, and is_empty at the end would throw if it were missing.
  fs::create_directories(tmp / "home");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the process in app/Contents, where a relative work dir such as "~"
    // would otherwise be made.
    fs::current_path(tmp / "start");
    Args args = argsWith(c.options);
    Settings settings(&platform, args);
    std::string start = c.startDir.empty() ? appData() : c.startDir;
    EXPECT_EQ(settings.startDirErrorMessage, "");
    EXPECT_EQ(settings.startDir.getPath(), start);
    EXPECT_EQ(settings.launcherDir.getPath(), start);
    // A tmp dir of "~" stays relative and is made below app/Contents, so it is created after the
    // directory change and later uses resolve to the same folder.
    EXPECT_EQ(settings.tmpDir.getPath(), c.tmpDir.empty() ? start : c.tmpDir);
    // The root already ends in a slash: joining "/" and "/launcher.jar" plainly would give
    // "//launcher.jar".
    EXPECT_EQ(settings.launcherJar.getPath(), (start == "/" ? "" : start) + "/launcher.jar");
    if (c.options[0] == "--workDir") {
      EXPECT_EQ(args[4], start);
    }
    if (!c.madeDir.empty()) {
      EXPECT_TRUE(fs::is_directory(c.madeDir));
    }
    EXPECT_TRUE(settings.checkValidStartDirectory(&platform));
  }
  EXPECT_TRUE(platform.boxes.empty());
  // Besides showing that "~" was not expanded, this shows that the data folder is not created just
  // because it is the start directory.
  EXPECT_TRUE(fs::is_empty(tmp / "home"));
}

TEST_F(SettingsTest, OptionsWithoutValuesAreIgnored) {
  for (const char* option : {"--workDir", "--tmpDir", "--manifestUrl"}) {
    Args args = argsWith({option});
    Settings settings(&platform, args);
    // The version option is appended right behind the option without a value. It must not be taken
    // for that value, or --workDir would make a folder called "--nativeLauncherVersion".
    EXPECT_EQ(args.back(), "300-dev") << option;
    EXPECT_EQ(args[args.size() - 2], "--nativeLauncherVersion") << option;
    EXPECT_FALSE(fs::exists(tmp / "start/--nativeLauncherVersion")) << option;
    EXPECT_EQ(settings.manifestUrl, FERNWATCH_MANIFEST_URL) << option;
    EXPECT_EQ(settings.startDir.getPath(), appData()) << option;
    EXPECT_EQ(settings.tmpDir.getPath(), appData()) << option;
    EXPECT_EQ(settings.startDirErrorMessage, "");
  }
}

TEST_F(SettingsTest, TmpDirIsCreatedLastOneWinsAndDotMeansLauncherDir) {
  Args args = argsWith({"--tmpDir", tmp / "t1", "--tmpDir", tmp / "t2/sub"});
  Settings settings(&platform, args);
  EXPECT_EQ(settings.tmpDir.getPath(), tmp / "t2/sub");
  EXPECT_TRUE(fs::is_directory(tmp / "t2/sub"));
  // Only the winning directory is made, so nothing is created until the options have all been
  // read.
  EXPECT_FALSE(fs::exists(tmp / "t1"));
  Args dot = argsWith({"--tmpDir", "."});
  Settings dotSettings(&platform, dot);
  // "." stands for the launcher directory here, not for the current directory, which is
  // app/Contents at this point.
  EXPECT_EQ(dotSettings.tmpDir.getPath(), dotSettings.launcherDir.getPath());
}

TEST_F(SettingsTest, FindsInstalledRuntimeHashesExecutableAndTakesManifestOption) {
  // The folder's name alone supplies the Java version; it can be empty.
  fs::create_directories(tmp / "app/Contents/runtime/jre-x64/17.0.15");
  fwtest::writeFile(tmp / "exe", "abc");
  Args args =
      argsWith({"--nativeExecutable", tmp / "exe", "--manifestUrl", "http://h/launcher.json"});
  Settings settings(&platform, args);
  EXPECT_EQ(settings.javaVersion, "17.0.15");
  EXPECT_EQ(settings.executablePath.getPath(), tmp / "exe");
  EXPECT_EQ(settings.applicationHash, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(settings.manifestUrl, "http://h/launcher.json");
}

// A start after the updater's check reads the digests that check kept in the
// data folder instead of the files, as long as the files are unchanged.
TEST_F(SettingsTest, DigestsComeFromTheDataFolderWhileTheFilesAreUnchanged) {
  fs::create_directories(appData());
  fwtest::writeFile(appData() + "/launcher.jar", "abc");
  fwtest::writeFile(tmp / "exe", "abc");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // older than the stamps' resolution
  Args first = argsWith({"--nativeExecutable", tmp / "exe"});
  // Constructing the Settings is enough to hash both files and save their digests, so the cache
  // can be read straight afterwards.
  Settings check(&platform, first);
  EXPECT_EQ(check.javaLauncherHash, "a9993e364706816aba3e25717850c26c9cd0d89d");
  std::string kept = fwtest::readFile(appData() + "/digestcache.txt");
  ASSERT_NE(kept.find(appData() + "/launcher.jar"), std::string::npos) << kept;
  ASSERT_NE(kept.find(tmp / "exe"), std::string::npos) << kept;
  // The kept digests are what the next start believes: made-up ones prove
  // that it does not read the files.
  const std::string madeUp = "0123456789012345678901234567890123456789";
  // Both files hold "abc" and so share one digest, which is why this loops. Replacing exactly 40
  // characters keeps the entries well formed, and the loop ends because the made-up digest does
  // not contain the searched text.
  for (size_t at = kept.find("a9993e36"); at != std::string::npos; at = kept.find("a9993e36")) {
    kept.replace(at, 40, madeUp);
  }
  fwtest::writeFile(appData() + "/digestcache.txt", kept);
  Args second = argsWith({"--nativeExecutable", tmp / "exe"});
  Settings start(&platform, second);
  EXPECT_EQ(start.javaLauncherHash, madeUp);
  EXPECT_EQ(start.applicationHash, madeUp);
  // A changed jar is read again.
  fwtest::writeFile(appData() + "/launcher.jar", "xyz");
  Args third = argsWith({"--nativeExecutable", tmp / "exe"});
  Settings changed(&platform, third);
  EXPECT_EQ(changed.javaLauncherHash, "66b27417d37e024c46526c2f6d358a754fc552f3");
  EXPECT_EQ(changed.applicationHash, madeUp);
}

TEST_F(SettingsTest, OtherSystemsKeepTheLauncherBelowTheApplicationDirectory) {
  TestPlatform other(log, false);
  Args args = argsWith({});
  Settings settings(&other, args);
  std::string appDir = tmp / "app/Contents";
  EXPECT_EQ(settings.startDir.getPath(), appDir);
  EXPECT_EQ(settings.launcherDir.getPath(), appDir + "/game");
  // The second argument is ignored when isOSX is false and returned unchanged when it is true.
  EXPECT_EQ(settings.getLaucherPath(appDir, "/anything", &other), appDir + "/game");
  EXPECT_EQ(settings.getLaucherPath(appDir, "/anything", &platform), "/anything");
}

TEST_F(SettingsTest, MessageTextsNameTheGame) {
  Args args = argsWith({});
  Settings s(&platform, args);
  EXPECT_EQ(s.downloadFailedMessage, "Unable to download Fernwatch. Please try again later.");
  // A player reads what could not be done and what happens next, in words
  // of the game, not of its parts' names.
  EXPECT_EQ(s.gameLauncherDownloadFailedMessage,
            "Fernwatch could not be installed: the game files could not be downloaded. Please "
            "try again later.");
  EXPECT_EQ(s.runtimeDownloadFailedMessage,
            "Fernwatch could not be installed: Java, which the game needs, could not be "
            "downloaded. Please try again later.");
  EXPECT_EQ(s.nativeLauncherUpdateFailedMessage,
            "Fernwatch could not be updated: the new Fernwatch app could not be installed. The "
            "installed version will start instead.");
  EXPECT_EQ(s.gameLauncherUpdateFailedMessage,
            "Fernwatch could not be updated: the new game files could not be installed. The "
            "installed version will start instead.");
  EXPECT_EQ(s.runtimeUpdateFailedMessage,
            "Fernwatch could not be updated: the new version of Java could not be installed. The "
            "installed version will start instead.");
  // Failures in a row are counted by their text: each item has its own.
  const std::set<std::string> distinct = {s.downloadFailedMessage,
                                          s.gameLauncherDownloadFailedMessage,
                                          s.runtimeDownloadFailedMessage,
                                          s.nativeLauncherUpdateFailedMessage,
                                          s.gameLauncherUpdateFailedMessage,
                                          s.runtimeUpdateFailedMessage,
                                          s.nativeLauncherDownloadFailedMessage};
  EXPECT_EQ(distinct.size(), 7u);
  EXPECT_EQ(s.notWritableMessage,
            "Unable to start Fernwatch, if you are running from a dmg, please drag to "
            "Applications and try again");
  EXPECT_EQ(s.getStringFromGame("<game> and <game>"), "Fernwatch and Fernwatch");
  EXPECT_EQ(s.getStringFromGame("no placeholder"), "no placeholder");
}

TEST(ReplaceStringTest, ReplacesEachOriginalOccurrenceOnce) {
  // Inserted text is not searched again: "aaa" with "a" to "aa" gives six letters and stops, where
  // a rescan would never end. An empty replacement deletes, so "xyx" without "x" leaves "y".
  const struct {
    std::string text, from, to, expected;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"}, {"xyx", "x", "", "y"},
      {"abc", "d", "e", "abc"},     {"<g><g>", "<g>", "[<g>]", "[<g>][<g>]"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Settings::replaceString(c.text, c.from, c.to), c.expected) << c.text;
  }
}

TEST_F(SettingsTest, JavaArgumentsStartAtTheFirstDoubleDashArgument) {
  // Whatever precedes the first argument with two dashes is dropped, including "-x", "-" and
  // "-single". From there on everything is kept, even a plain "word".
  const struct {
    Args process;
    Args expected;
  } cases[] = {
      {{"/bin/launcher"}, {"--nativeLauncherVersion", "300-dev"}},
      {{"/bin/launcher", "-x", "-", "--tmpDir", tmp / "t", "word"},
       {"--tmpDir", tmp / "t", "word", "--nativeLauncherVersion", "300-dev"}},
      {{"/bin/launcher", "-single", "--workDir", "rel"},
       {"--workDir", root + "/start/rel", "--nativeLauncherVersion", "300-dev"}},
  };
  for (const auto& c : cases) {
    Args args = c.process;
    Settings settings(&platform, args);
    EXPECT_EQ(settings.getJavaArguments(), c.expected);
    // Back to the start folder, since the last case expects "rel" to resolve to root/start/rel.
    fs::current_path(tmp / "start");
  }
}

}  // namespace

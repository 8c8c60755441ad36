// The update planning against manifests served on loopback, for a table of
// installed states, on macOS rules and on a platform that is not macOS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PlanningFixture.h"

namespace fwtest {
namespace {

const std::string kOldExe = "launcher v1", kNewExe = "launcher v2";
const std::string kOldJar = "jar v1", kNewJar = "jar v2";

// These must match PlanningFactory's journal line for a failure message letter for letter: "fail
// [", the text, "] " and then fatal or nonfatal. The same string serves twice: nested in a
// download's line as its failure successor, and alone when the message task runs.
const std::string kNativeFail =
    "fail [Fernwatch could not be updated: the new Fernwatch app could not be installed. The "
    "installed version will start instead.] nonfatal";
const std::string kJarUpdateFail =
    "fail [Fernwatch could not be updated: the new game files could not be installed. The "
    "installed version will start instead.] nonfatal";
const std::string kJarDownloadFail =
    "fail [Fernwatch could not be installed: the game files could not be downloaded. Please try "
    "again later.] fatal";

std::string nativeDownload(const std::string& text, const std::string& tmp) {
  return "download http://dl/app.zip " + tmp + "/tmpLauncher.tmp [" + text +
         "] 3 appzipsha ok:(updateLauncher " + tmp + "/tmpLauncher.tmp) fail:(" + kNativeFail + ")";
}
// The failure passed in tells the two jar situations apart: kJarUpdateFail when a jar is installed
// before the run, kJarDownloadFail when there is none. The installer is given the path without
// ".jar".
std::string jarDownload(const std::string& dir, const std::string& failure) {
  return "download http://dl/launcher.jar.lzma " + dir +
         "/launchertmp.jar.lzma [Downloading launcher] 3 jarlzmasha ok:(installLauncher " + dir +
         "/launcher) fail:(" + failure + ")";
}
// The archive goes under tmp, but the runtime is installed under the data folder whatever tmp is,
// so {D} is written out here and expand() must be applied before comparing.
std::string runtimeDownload(const std::string& tmp, const std::string& version,
                            const std::string& failure) {
  return "download http://dl/jre.lzma " + tmp + "/_tmpJava.lzma [Downloading runtime] 3 jresha" +
         " ok:(installJava " + tmp + "/_tmpJava {D}/runtime/jre-x64/" + version + ") fail:(" +
         failure + ")";
}

struct PlanCase {
  const char* name;
  bool osx;
  // Installed state.
  std::string jar;
  std::string java;
  // Manifest.
  bool nativeOutdated;
  std::string manifestJar;  // content the manifest's jar hash is taken from; "" for no hash
  std::string runtimeVersion;
  // Expected run, "{D}" standing for the temporary folder.
  std::vector<std::string> journal;
  // The settings' javaVersion after the run: the planning changes no
  // settings; a runtime's install is given the version it installs.
  std::string javaVersionAfter;
};

// Must stay above kCases: these strings and the table are initialized at run time in the order
// they are written, and the rows read them.
const std::string kMacTmp = "{D}", kGame = "{D}/game";

// Three rules show in the rows. On macOS a runtime differing from the manifest's is ignored:
// 1.8.0_40 against 1.8.0_51 gives startJar alone. Elsewhere an outdated native launcher is handled
// by itself: in OtherNativeOutdatedOnly the jar and runtime are outdated too, yet neither is
// downloaded and no startJar follows. Otherwise the items run one after another, each install
// right after its download, with startJar last.
const PlanCase kCases[] = {
    {"MacCurrentRestartsOnly",
     true,
     kOldJar,
     "1.8.0_40",
     false,
     kOldJar,
     "1.8.0_51",
     {"startJar"},
     "1.8.0_40"},
    {"MacNativeAndJarOutdated",
     true,
     kOldJar,
     "1.8.0_40",
     true,
     kNewJar,
     "",
     {nativeDownload("Downloading application", kMacTmp), "updateLauncher {D}/tmpLauncher.tmp",
      jarDownload(kMacTmp, kJarUpdateFail), "installLauncher {D}/launcher", "startJar"},
     "1.8.0_40"},
    {"MacJarMissingIsFatal",
     true,
     "",
     "1.8.0_40",
     false,
     kNewJar,
     "",
     {jarDownload(kMacTmp, kJarDownloadFail), "installLauncher {D}/launcher", "startJar"},
     "1.8.0_40"},
    {"MacManifestWithoutJarHash", true, kOldJar, "", false, "", "", {"startJar"}, ""},
    {"OtherNativeOutdatedOnly",
     false,
     kOldJar,
     "1.8.0_40",
     true,
     kNewJar,
     "1.8.0_51",
     {nativeDownload("Downloading native launcher", kGame),
      "updateLauncher {D}/game/tmpLauncher.tmp"},
     "1.8.0_40"},
    {"OtherRuntimeMissing",
     false,
     kOldJar,
     "",
     false,
     kOldJar,
     "1.8.0_51",
     {runtimeDownload(kGame, "1.8.0_51",
                      "fail [Fernwatch could not be installed: Java, which the game needs, could "
                      "not be downloaded. Please try again later.] fatal"),
      "installJava {D}/game/_tmpJava {D}/runtime/jre-x64/1.8.0_51", "startJar"},
     ""},
    {"OtherRuntimeAndJarOutdated",
     false,
     kOldJar,
     "1.8.0_40",
     false,
     kNewJar,
     "1.8.0_51",
     {runtimeDownload(kGame, "1.8.0_51",
                      "fail [Fernwatch could not be updated: the new version of Java could not be "
                      "installed. The installed version will start instead.] nonfatal"),
      "installJava {D}/game/_tmpJava {D}/runtime/jre-x64/1.8.0_51",
      jarDownload(kGame, kJarUpdateFail), "installLauncher {D}/game/launcher", "startJar"},
     "1.8.0_40"},
    {"OtherJarMissingCreatesGameDir",
     false,
     "",
     "1.8.0_40",
     false,
     kNewJar,
     "1.8.0_40",
     {jarDownload(kGame, kJarDownloadFail), "installLauncher {D}/game/launcher", "startJar"},
     "1.8.0_40"},
    {"OtherCurrent",
     false,
     kOldJar,
     "1.8.0_40",
     false,
     kOldJar,
     "1.8.0_40",
     {"startJar"},
     "1.8.0_40"},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

// The stand-in installers install faithfully (the files the manifest names),
// so the check before the restart lets the restart run.
TEST_P(PlanTable, QueuesDownloadsInstallersAndRestartInOrder) {
  const PlanCase& c = GetParam();
  PlanningFixture f;
  f.install(c.osx, kOldExe, c.jar, c.java);
  // Hooks can be set once install() has made the factory, and must be set before plan(), since the
  // factory copies a hook into a task when it makes it. They run inside plan(), while f and c are
  // still alive.
  f.factory->onUpdateLauncher = [&] { writeFile(f.fake.executable, kNewExe); };
  f.factory->onInstallLauncher = [&] { writeFile(f.jarPath(), kNewJar); };
  f.factory->onInstallJava = [&] { f.fake.latestJava = c.runtimeVersion; };
  std::string appHash = sha1Of(c.nativeOutdated ? kNewExe : kOldExe);
  // An empty manifestJar has to give an empty hash; hashing it would give the digest of no bytes,
  // which the installed jar would not match.
  std::string jarHash = c.manifestJar.empty() ? "" : sha1Of(c.manifestJar);

  EXPECT_EQ(f.plan(manifestJson(appHash, jarHash, c.runtimeVersion)), f.expand(c.journal));
  EXPECT_EQ(f.settings->javaVersion, c.javaVersionAfter);
  bool runtimePlanned = false;
  // A prefix test, because the runtime's download line also contains "installJava", nested in its
  // success successor.
  for (const std::string& entry : c.journal) runtimePlanned |= entry.rfind("installJava", 0) == 0;
  // runtimeInstalls grows when the install task is made, not when it runs. The assertion stops the
  // test before element 0 of an empty vector is read.
  ASSERT_EQ(f.factory->runtimeInstalls.size(), runtimePlanned ? 1u : 0u);
  if (runtimePlanned) {
    EXPECT_EQ(f.factory->runtimeInstalls[0].runtimeVersion, c.runtimeVersion);
  }
  EXPECT_TRUE(f.fake.messageBoxes().empty());
  EXPECT_TRUE(std::filesystem::is_directory(f.launcherDir()));
}

// The row names become test names, which googletest limits to letters, digits and underscores and
// requires to be unique.
INSTANTIATE_TEST_SUITE_P(Manifests, PlanTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckConfigurationTask, CurrentInstallationOnMacOSLogsTheVerdicts) {
  PlanningFixture f;
  f.install(true, kOldExe, kOldJar, "1.8.0_40");
  std::string jarHash = sha1Of(kOldJar);
  f.plan(manifestJson(sha1Of(kOldExe), jarHash, "1.8.0_51"));
  // The whole log is compared, so an extra line fails too: the manifest offers 1.8.0_51 over the
  // installed 1.8.0_40, and no line about a runtime may appear.
  std::vector<std::string> expected = {
      "LauncherConfiguration from: " + f.server.url("/launcher.json"),
      "Downloaded config",
      "Native launcher is current",
      "Java launcher is current: " + jarHash + "(" + jarHash + ")",
      "Check to see if we can run the launcher",
      "runJavaLauncher"};
  EXPECT_EQ(f.logLines(), expected);
}

TEST(CheckConfigurationTask, OutdatedNativeLauncherElsewhereIsAskedThreeTimes) {
  PlanningFixture f;
  f.install(false, kOldExe, kOldJar, "1.8.0_40");
  f.plan(manifestJson(sha1Of(kNewExe), sha1Of(kNewJar)));
  EXPECT_EQ(f.countLines("Native update needed"), 3);
  EXPECT_EQ(f.countLines("Native launcher outdated!"), 1);
  EXPECT_EQ(f.countLines("Hash should be " + sha1Of(kNewExe)), 1);
  EXPECT_EQ(f.countLines("runJavaLauncher"), 0);
}

struct NoManifestCase {
  const char* name;
  int status;
  std::string body;
  std::string jar;
  std::string java;
  std::vector<std::string> journal;
};

const std::string kDownloadFail =
    "fail [Unable to download Fernwatch. Please try again later.] fatal";

// A 404, a page that is not JSON and a cut-off document all count as no manifest. What is
// installed then decides: the jar and a runtime together give startJar, while one alone or neither
// gives the download failure.
const NoManifestCase kNoManifest[] = {
    {"MissingButInstalled", 404, "", kOldJar, "1.8.0_40", {"startJar"}},
    {"MissingNothingInstalled", 404, "", "", "", {kDownloadFail}},
    {"NotJsonJarOnly", 200, "<html>proxy error</html>", kOldJar, "", {kDownloadFail}},
    {"TruncatedRuntimeOnly", 200, R"({"java":{"sha1":)", "", "1.8.0_40", {kDownloadFail}},
};

void PrintTo(const NoManifestCase& c, std::ostream* os) { *os << c.name; }

class NoManifestTable : public ::testing::TestWithParam<NoManifestCase> {};

TEST_P(NoManifestTable, RestartsOnlyWhatCanRunElseShowsTheDownloadFailure) {
  const NoManifestCase& c = GetParam();
  PlanningFixture f;
  f.install(true, kOldExe, c.jar, c.java);
  EXPECT_EQ(f.plan(c.body, c.status), c.journal);
  EXPECT_EQ(f.countLines("Failed to download manifest"), 1);
  EXPECT_EQ(f.countLines("runJavaLauncher"), c.journal[0] == "startJar" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Manifests, NoManifestTable, ::testing::ValuesIn(kNoManifest),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckConfigurationTask, FailedDownloadStopsLaterItemsAndTheRestart) {
  PlanningFixture f;
  f.install(true, kOldExe, kOldJar, "1.8.0_40");
  // Set before plan(), because the factory looks the URL up when it makes the download, not when
  // the download runs. The jar is outdated as well, so the absence of its download shows that the
  // failed item stopped the rest, though its message is nonfatal.
  f.factory->failingUrls = {"http://dl/app.zip"};
  std::vector<std::string> journal = f.plan(manifestJson(sha1Of(kNewExe), sha1Of(kNewJar)));
  EXPECT_EQ(journal, f.expand({nativeDownload("Downloading application", kMacTmp), kNativeFail}));
}

// An update whose result the next start would still find outdated must not
// restart the application (it would only start the updater again): the
// failure message of the item takes the restart's place.
struct GuardCase {
  const char* name;
  bool osx;
  std::string jar;
  bool nativeOutdated;
  std::string installedExe;  // what the native update leaves behind
  std::string installedJar;  // what the jar installation leaves behind
  std::string runtimeVersion;
  std::string installedJava;  // what the runtime installation leaves behind
  std::string failure;
};

// The message follows what is on disk after the installation, not before: JarUnpackedWrong and
// JarMissingAfterInstall both start without a jar, but "garbage" leaves a file and gives the
// update message, while no file gives the fatal one. RuntimeNotInstalled is off macOS, where
// runtimes are planned, and has the new jar already so that the runtime is the sole item.
const GuardCase kGuard[] = {
    {"JarNotReplaced", true, kOldJar, false, "", kOldJar, "", "", kJarUpdateFail},
    {"JarUnpackedWrong", true, "", false, "", "garbage", "", "", kJarUpdateFail},
    {"JarMissingAfterInstall", true, "", false, "", "", "", "", kJarDownloadFail},
    {"PackageLauncherDiffers", true, kOldJar, true, "launcher v3", kNewJar, "", "", kNativeFail},
    {"RuntimeNotInstalled", false, kNewJar, false, "", kNewJar, "1.8.0_51", "",
     "fail [Fernwatch could not be installed: Java, which the game needs, could not be downloaded. "
     "Please try again later.] fatal"},
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class InstallationGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(InstallationGuard, ShowsTheItemsFailureInsteadOfRestarting) {
  const GuardCase& c = GetParam();
  PlanningFixture f;
  f.install(c.osx, kOldExe, c.jar, "");
  f.factory->onUpdateLauncher = [&] { writeFile(f.fake.executable, c.installedExe); };
  f.factory->onInstallLauncher = [&] {
    // Empty means no file is written, so a missing jar stays missing; writing "" would leave an
    // empty file, a different case.
    if (!c.installedJar.empty()) writeFile(f.jarPath(), c.installedJar);
  };
  f.factory->onInstallJava = [&] { f.fake.latestJava = c.installedJava; };
  std::string appHash = sha1Of(c.nativeOutdated ? kNewExe : kOldExe);
  std::vector<std::string> journal =
      f.plan(manifestJson(appHash, sha1Of(kNewJar), c.runtimeVersion));
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), c.failure);
  for (const std::string& entry : journal) EXPECT_NE(entry, "startJar");
  EXPECT_EQ(f.countLines("The installation still does not match the manifest; not restarting"), 1);
}

INSTANTIATE_TEST_SUITE_P(Updates, InstallationGuard, ::testing::ValuesIn(kGuard),
                         [](const auto& info) { return std::string(info.param.name); });

// The check looks where the restarted launcher will look: at the executable
// that "--nativeExecutable" names in the argument list the restart hands on.
TEST(CheckConfigurationTask, GuardHashesTheExecutableTheRestartNames) {
  for (bool updateNamedFile : {true, false}) {
    PlanningFixture f;
    std::string bundled = f.dir / "Fernwatch.app/Contents/MacOS/launcher";
    writeFile(bundled, kOldExe);
    // These have to be in args before install() builds the settings from them.
    f.args.insert(f.args.end(), {"--nativeExecutable", bundled});
    f.install(true, "unrelated", kOldJar, "");
    // True updates the named file while the platform's executable keeps "unrelated", and the
    // restart is allowed. False puts the new launcher at the platform's executable while the named
    // file stays at v1, so the check finds a mismatch and kNativeFail ends the journal.
    std::string target = updateNamedFile ? bundled : f.fake.executable;
    f.factory->onUpdateLauncher = [&] { writeFile(target, kNewExe); };
    std::vector<std::string> journal = f.plan(manifestJson(sha1Of(kNewExe), sha1Of(kOldJar)));
    EXPECT_EQ(journal.back(), updateNamedFile ? "startJar" : kNativeFail) << target;
  }
}

}  // namespace
}  // namespace fwtest

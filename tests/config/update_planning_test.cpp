// The update planning as a value: from the manifest's values and the
// installed state to the plan, with no download, no task and no server.
#include "config/UpdatePlanning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigTestSupport.h"

namespace {

using config::ItemKind;
using config::Then;
using Lines = std::vector<std::string>;

// Builds an installation whose platform and three versions are chosen by the test, while its paths
// stay fixed so that expected destinations can be written out as literals. An empty version or
// hash is how the tests say that a part is not installed.
config::InstalledState installed(bool osx, const std::string& app, const std::string& runtime,
                                 const std::string& jar) {
  config::InstalledState state;
  state.isOSX = osx;
  state.applicationHash = app;
  state.runtimeVersion = runtime;
  state.jarHash = jar;
  state.tmpDir = "/data/tmp";
  state.launcherDir = "/data/game";
  state.launcherJar = "/data/game/launcher.jar";
  state.javaDir = "/app/runtime/jre-x64";
  state.packageStaging = "/Apps/Fernwatch.app/Contents/package";
  state.packageStaged = "/Apps/Fernwatch.app/Contents/.fernwatch-staging/package.new";
  // Filled by position, so the order has to follow the fields of FailureTexts. Each text is
  // different, so a mismatch shows which one the planning picked by mistake.
  state.texts = config::FailureTexts{"download failed",  "native download", "native update",
                                     "runtime download", "runtime update",  "jar download",
                                     "jar update"};
  return state;
}

// A manifest naming launcher app2, runtime v2 and jar j2, with the SHA-256
// and sizes of a signed release when full.
config::ManifestValues manifest(bool full = true) {
  // The hashes are short labels, since the planning is only expected to compare them and pass them
  // on. No two values are alike, so one copied into the wrong field fails a comparison.
  config::ManifestValues m;
  m.valid = true;
  m.appHash = "app2";
  m.appLink = "http://dl/app.zip";
  m.downloadHash = "appzipsha";
  m.runtimeVersion = "v2";
  m.runtimeUrl = "http://dl/jre.lzma";
  m.runtimeHash = "jresha";
  m.launcherUrl = "http://dl/launcher.jar.lzma";
  m.launcherLzmaHash = "jarlzmasha";
  m.launcherHash = "j2";
  // Without these the SHA-256 values and sizes keep their defaults, which the tests expect to find
  // in the plan as empty strings and zeros.
  if (full) {
    m.downloadSha256 = "appzip256";
    m.downloadSize = 1000;
    m.runtimeSha256 = "jre256";
    m.runtimeSize = 2000;
    m.launcherLzmaSha256 = "jarlzma256";
    m.launcherLzmaSize = 300;
    m.launcherSha256 = "jar256";
    m.launcherSize = 900;
  }
  return m;
}

// The installed state and what the planning is told.
struct Given {
  bool osx;
  std::string app, runtime, jar;  // installed
  // Replaces only the manifest's valid flag; its hashes, links and sizes stay filled in.
  bool manifestValid;
  // Passed on as the last argument of planUpdate. When true, a plan with no items ends in
  // EndQuietly instead of Restart, but a missing manifest together with a missing jar still gives
  // DownloadFailure.
  bool endWhenCurrent;
};

// The plan's items, what comes after and whether it may be put off.
struct Planned {
  // Compared as a whole, so the order counts: the package comes before the jar, and so does the
  // runtime.
  std::vector<ItemKind> items;
  Then then;
  // Expected both of the plan and of each item's download. It is false in the rows without a valid
  // manifest and in the one where runtime and jar are not installed.
  bool putOff;
};

struct PlanCase {
  const char* name;
  Given given;
  Planned planned;
  // The complete log in order. Repeated lines and odd wording count too, so a changed message in
  // the planning needs the same change here.
  Lines lines;
};

// Has to stay above kCases: objects in one file are initialised in the order of their definition,
// and the rows copy this string.
const std::string kJarCurrent = "Java launcher is current: j2(j2)";

// The manifest always names app2, v2 and j2, so a value ending in 1 is outdated. On macOS an old
// runtime alone plans nothing: app2, v1, j2 gives no items, because the runtime comes with the
// package. Elsewhere app1, v1, j1 gives the package alone and Then::Nothing, while app2, v1, j1
// gives runtime and jar, followed by CheckThenRestart.
const PlanCase kCases[] = {
    {"nothing outdated",
     {true, "app2", "v1", "j2", true, false},
     {{}, Then::Restart, true},
     {"Downloaded config", "Native launcher is current", kJarCurrent,
      "Check to see if we can run the launcher", "runJavaLauncher"}},
    {"package alone",
     {true, "app1", "v1", "j2", true, false},
     {{ItemKind::NativePackage}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native update needed", "Native launcher outdated!",
      "Hash should be app2", kJarCurrent, "Check to see if we can run the launcher",
      "runJavaLauncher"}},
    {"runtime alone",
     {false, "app2", "v1", "j2", true, false},
     {{ItemKind::Runtime}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native launcher is current", "Native launcher is current",
      "We need to update the java runtime!", "Java version: \"v2\"", "Current Java version: \"v1\"",
      "Update Java Version", "Runtime outdated!", "Runtime version should be should be v2",
      kJarCurrent, "Check to see if we can run the launcher", "Native launcher is current",
      "runJavaLauncher"}},
    {"jar alone",
     {true, "app2", "v1", "j1", true, false},
     {{ItemKind::LauncherJar}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native launcher is current", "We need to update the java launcher!",
      "Game launcher outdated!", "Hash should be j2", "Check to see if we can run the launcher",
      "runJavaLauncher"}},
    {"all three on macOS, where the runtime comes with the package",
     {true, "app1", "v1", "j1", true, false},
     {{ItemKind::NativePackage, ItemKind::LauncherJar}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native update needed", "Native launcher outdated!",
      "Hash should be app2", "We need to update the java launcher!", "Game launcher outdated!",
      "Hash should be j2", "Check to see if we can run the launcher", "runJavaLauncher"}},
    {"all three elsewhere: the native launcher goes first, alone",
     {false, "app1", "v1", "j1", true, false},
     {{ItemKind::NativePackage}, Then::Nothing, true},
     {"Downloaded config", "Native update needed", "Native launcher outdated!",
      "Hash should be app2", "Native update needed", "Check to see if we can run the launcher",
      "Native update needed"}},
    {"runtime and jar elsewhere",
     {false, "app2", "v1", "j1", true, false},
     {{ItemKind::Runtime, ItemKind::LauncherJar}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native launcher is current", "Native launcher is current",
      "We need to update the java runtime!", "Java version: \"v2\"", "Current Java version: \"v1\"",
      "Update Java Version", "Runtime outdated!", "Runtime version should be should be v2",
      "We need to update the java launcher!", "Game launcher outdated!", "Hash should be j2",
      "Check to see if we can run the launcher", "Native launcher is current", "runJavaLauncher"}},
    {"fresh installation: nothing to put the update off for",
     {true, "app2", "", "", true, false},
     {{ItemKind::LauncherJar}, Then::CheckThenRestart, false},
     {"Downloaded config", "Native launcher is current", "We need to update the java launcher!",
      "Game launcher outdated!", "Hash should be j2", "Check to see if we can run the launcher",
      "runJavaLauncher"}},
    {"no manifest, the installation can run",
     {true, "app1", "v1", "j1", false, false},
     {{}, Then::Restart, false},
     {"Failed to download manifest", "runJavaLauncher"}},
    {"no manifest, no runtime",
     {true, "app1", "", "j1", false, false},
     {{}, Then::DownloadFailure, false},
     {"Failed to download manifest"}},
    {"no manifest, no jar",
     {true, "app1", "v1", "", false, false},
     {{}, Then::DownloadFailure, false},
     {"Failed to download manifest"}},
    {"no manifest after another update",
     {true, "app1", "v1", "j1", false, true},
     {{}, Then::EndQuietly, false},
     {"Failed to download manifest", "The update that ran before this one starts the game"}},
    {"no manifest after another update, nothing can run",
     {true, "app1", "v1", "", false, true},
     {{}, Then::DownloadFailure, false},
     {"Failed to download manifest"}},
    {"current after another update",
     {true, "app2", "v1", "j2", true, true},
     {{}, Then::EndQuietly, true},
     {"Downloaded config", "Native launcher is current", kJarCurrent,
      "The installation is current: the update that ran before this one starts the game"}},
    {"outdated after another update updates as usual",
     {true, "app2", "v1", "j1", true, true},
     {{ItemKind::LauncherJar}, Then::CheckThenRestart, true},
     {"Downloaded config", "Native launcher is current", "We need to update the java launcher!",
      "Game launcher outdated!", "Hash should be j2", "Check to see if we can run the launcher",
      "runJavaLauncher"}},
};

TEST(UpdatePlanning, ItemsWhatComesAfterAndTheLogLinesFollowTheInstalledState) {
  for (const PlanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Given& g = c.given;
    const Planned& want = c.planned;
    config::ManifestValues m = manifest();
    // Only the flag is cleared. In the rows without a manifest the installed app1 and j1 still
    // differ from its hashes, so their empty item lists show that the flag alone stops the
    // planning of items.
    m.valid = g.manifestValid;
    config::UpdatePlan plan =
        config::planUpdate(m, installed(g.osx, g.app, g.runtime, g.jar), g.endWhenCurrent);
    std::vector<ItemKind> kinds;
    // The rows name kinds only; what each item holds is compared in
    // EachItemCarriesItsChecksUnpackAndInstall.
    for (const config::PlannedItem& item : plan.items) kinds.push_back(item.kind);
    EXPECT_EQ(plan.manifestUsable, g.manifestValid);
    EXPECT_EQ(kinds, want.items);
    EXPECT_EQ(plan.then, want.then);
    EXPECT_EQ(plan.putOffAllowed, want.putOff);
    // The permission is stored twice, once for the plan and once in each download, and the two
    // have to agree.
    for (const config::PlannedItem& item : plan.items) {
      EXPECT_EQ(item.download.putOffWhenSlow, want.putOff);
    }
    EXPECT_EQ(plan.lines, c.lines);
    // The check after an update has to look for what the manifest names, not for what was
    // installed before. With app1 and v1 installed, as in "package alone", it still expects app2
    // and v2.
    if (want.then == Then::CheckThenRestart) {
      EXPECT_EQ(plan.check.appHash, "app2");
      EXPECT_EQ(plan.check.runtimeVersion, "v2");
      EXPECT_EQ(plan.check.launcherHash, "j2");
    }
    if (want.then == Then::DownloadFailure) {
      // The outer parentheses are needed: the preprocessor would otherwise split the macro's
      // arguments at the comma inside the braces. The true marks the message as fatal.
      EXPECT_EQ(plan.downloadFailure, (config::PlannedMessage{"download failed", true}));
    }
  }
}

// Every item's download, checks, unpack while arriving and install, with a
// release that gives SHA-256 and sizes and with one that does not.
TEST(UpdatePlanning, EachItemCarriesItsChecksUnpackAndInstall) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "with SHA-256 and sizes" : "without SHA-256 and sizes");
    // The mac plan below starts from outdated values throughout and yields two items, package and
    // jar, since the runtime is not an item of its own there.
    const config::ManifestValues m = manifest(full);
    // The package and the jar on macOS, the runtime elsewhere.
    config::UpdatePlan mac = config::planUpdate(m, installed(true, "app1", "v1", "j1"), false);
    // The native launcher has to be current here. An outdated one is planned alone on this
    // platform, and the runtime item would be absent.
    config::UpdatePlan other = config::planUpdate(m, installed(false, "app2", "v1", "j2"), false);
    // ASSERT and not EXPECT, because the lines below index into the items and would read past the
    // end of a shorter list.
    ASSERT_EQ(mac.items.size(), 2u);
    ASSERT_EQ(other.items.size(), 1u);

    const config::PlannedItem& package = mac.items[0];
    const tasks::DownloadOptions& p = package.download;
    EXPECT_EQ(p.url, "http://dl/app.zip");
    EXPECT_EQ(p.destination, "/data/tmp/tmpLauncher.tmp");
    EXPECT_EQ(p.displayText, "Downloading application");
    EXPECT_EQ(p.tries, 3);
    EXPECT_EQ(p.sha1, "appzipsha");
    EXPECT_EQ(p.sha256, full ? "appzip256" : "");
    EXPECT_EQ(p.size, full ? 1000u : 0u);
    // The two package paths of the installed state are easy to swap: packageStaged belongs here,
    // and packageStaging goes into streamStaging.
    EXPECT_EQ(p.unpackFolder, "/Apps/Fernwatch.app/Contents/.fernwatch-staging/package.new");
    // The package's own download size, 1000, is used for the unpacked bytes as well, whereas the
    // jar further down has a separate unpacked size.
    EXPECT_EQ(p.unpackBytes, full ? 1000u : 0u);
    EXPECT_EQ(p.stream, tasks::StreamUnpack::PackageZip);
    EXPECT_EQ(p.streamStaging, "/Apps/Fernwatch.app/Contents/package");
    // Has to be the same path as the download's destination, since the install step takes the file
    // from there.
    EXPECT_EQ(package.packageDownload, "/data/tmp/tmpLauncher.tmp");
    // app1, v1 and j1 are all installed, so the text is the one for an update and the message is
    // not fatal.
    EXPECT_EQ(package.failure, (config::PlannedMessage{"native update", false}));

    const config::PlannedItem& jar = mac.items[1];
    const tasks::DownloadOptions& j = jar.download;
    EXPECT_EQ(j.url, "http://dl/launcher.jar.lzma");
    EXPECT_EQ(j.destination, "/data/game/launchertmp.jar.lzma");
    EXPECT_EQ(j.displayText, "Downloading launcher");
    // The download is held to the hash of the compressed file. The hash of the jar inside it, j2,
    // is kept apart in the item's jar part.
    EXPECT_EQ(j.sha1, "jarlzmasha");
    EXPECT_EQ(j.sha256, full ? "jarlzma256" : "");
    // Size of the compressed file, 300, as opposed to the 900 bytes of the unpacked jar in
    // unpackBytes, streamMaxOutput and jar.size.
    EXPECT_EQ(j.size, full ? 300u : 0u);
    EXPECT_EQ(j.unpackFolder, "/data/game");
    EXPECT_EQ(j.unpackBytes, full ? 900u : 0u);
    EXPECT_EQ(j.stream, tasks::StreamUnpack::JarLzma);
    EXPECT_EQ(j.streamStaging, "/data/game/launcher.jar");
    EXPECT_EQ(j.streamMaxOutput, full ? 900u : 0u);
    // The launcher jar's path without its ".jar" ending: /data/game/launcher.jar becomes
    // /data/game/launcher.
    EXPECT_EQ(jar.jar.basePath, "/data/game/launcher");
    // The same hash the planning compares with the installed jarHash, so a jar that passes this
    // check counts as current in the next plan.
    EXPECT_EQ(jar.jar.sha1, "j2");
    EXPECT_EQ(jar.jar.sha256, full ? "jar256" : "");
    EXPECT_EQ(jar.jar.size, full ? 900u : 0u);
    EXPECT_EQ(jar.folder, "/data/game");
    EXPECT_EQ(jar.failure, (config::PlannedMessage{"jar update", false}));

    const config::PlannedItem& runtime = other.items[0];
    const tasks::DownloadOptions& r = runtime.download;
    EXPECT_EQ(r.url, "http://dl/jre.lzma");
    EXPECT_EQ(r.destination, "/data/tmp/_tmpJava.lzma");
    EXPECT_EQ(r.displayText, "Downloading runtime");
    EXPECT_EQ(r.sha1, "jresha");
    EXPECT_EQ(r.sha256, full ? "jre256" : "");
    EXPECT_EQ(r.size, full ? 2000u : 0u);
    // javaDir followed by the manifest's version: /app/runtime/jre-x64 and v2. Each version gets a
    // folder of its own.
    EXPECT_EQ(r.unpackFolder, "/app/runtime/jre-x64/v2");
    EXPECT_EQ(r.unpackBytes, full ? 2000u : 0u);
    // Unlike the macOS package and the jar, the runtime is not unpacked while it arrives.
    EXPECT_EQ(r.stream, tasks::StreamUnpack::None);
    // The doubled slash is the runtime archive's name as it has always been.
    EXPECT_EQ(runtime.runtime.archivePath, "/data/tmp/_tmpJava");
    // The install has to work on the folder the download names as its unpackFolder, so both are
    // compared with the same literal.
    EXPECT_EQ(runtime.runtime.runtimeDir, "/app/runtime/jre-x64/v2");
    EXPECT_EQ(runtime.runtime.runtimeVersion, "v2");
    EXPECT_EQ(runtime.failure, (config::PlannedMessage{"runtime update", false}));
  }
}

// Elsewhere than on macOS the package is not unpacked while it arrives.
TEST(UpdatePlanning, ThePackageStreamsOnlyOnMacOS) {
  // The hash "a" matches no manifest value, so the native launcher is outdated. The old runtime v1
  // adds no item, because the native launcher goes alone here.
  config::UpdatePlan plan =
      config::planUpdate(manifest(), installed(false, "a", "v1", "j1"), false);
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].download.stream, tasks::StreamUnpack::None);
  // The text depends on the platform as well; on macOS the same kind of item says "Downloading
  // application".
  EXPECT_EQ(plan.items[0].download.displayText, "Downloading native launcher");
}

// The package's index goes into the package item only on macOS and only
// with the size and digest that hold it to the manifest; the rest of the
// plan is the same with it as without it.
TEST(UpdatePlanning, ThePackageIndexIsPlannedOnlyWhenCompleteAndOnMacOS) {
  // 64 characters, the length of a SHA-256 written in hex.
  const std::string digest(64, 'c');
  struct Row {
    const char* name;
    bool osx;
    std::string url;
    std::uint64_t size;
    std::string sha256;
    config::PackageIndexRef planned;
  };
  // One missing part empties the whole reference. In "without_size" the address and the digest are
  // present, yet the planned reference equals a default one rather than a half-filled one.
  const Row rows[] = {
      {"complete",
       true,
       "http://dl/app.index",
       4100,
       digest,
       {"http://dl/app.index", 4100, digest}},
      {"absent", true, "", 0, "", {}},
      {"without_size", true, "http://dl/app.index", 0, digest, {}},
      {"without_digest", true, "http://dl/app.index", 4100, "", {}},
      {"not_macos", false, "http://dl/app.index", 4100, digest, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config::ManifestValues m = manifest();
    // Runtime and jar are current and only the package is outdated, so on both platforms the plan
    // has exactly one item, the one that may carry the index.
    const config::InstalledState state = installed(row.osx, "a", "v2", "j2");
    // Has to be planned before the index fields are set on the same manifest, as it is the plan to
    // compare with.
    const config::UpdatePlan without = config::planUpdate(m, state, false);
    m.indexUrl = row.url;
    m.indexSize = row.size;
    m.indexSha256 = row.sha256;
    const config::UpdatePlan with = config::planUpdate(m, state, false);
    ASSERT_EQ(with.items.size(), 1u);
    // An index that is not planned is no failure: the item stays, and its download, stream and log
    // lines are as they are without one.
    EXPECT_EQ(with.items[0].packageIndex, row.planned);
    EXPECT_EQ(with.lines, without.lines);
    EXPECT_EQ(with.items[0].download.url, without.items[0].download.url);
    EXPECT_EQ(with.items[0].download.stream, without.items[0].download.stream);
    EXPECT_EQ(with.items[0].packageDownload, without.items[0].packageDownload);
  }
}

// Every item's download carries its file's addresses on the mirrors, in
// the manifest's order: the mirror's base and the item's path.
TEST(UpdatePlanning, EveryDownloadCarriesItsAddressesOnTheMirrors) {
  config::ManifestValues m = manifest();
  m.appLink = "https://cdn.example/fw/r2/fernwatch-osx-r2.zip";
  m.runtimeUrl = "https://cdn.example/fw/r2/jre.lzma";
  m.launcherUrl = "https://cdn.example:8443/fw/r2/launcher-r2.jar.lzma?v=2";
  m.mirrors = {"https://m1.example", "http://m2.example/backup/"};
  for (bool osx : {true, false}) {
    SCOPED_TRACE(osx ? "macOS" : "another platform");
    const config::UpdatePlan plan = config::planUpdate(m, installed(osx, "a", "v", "j"), false);
    // With no items the loop below would pass without comparing anything.
    ASSERT_FALSE(plan.items.empty());
    for (const config::PlannedItem& item : plan.items) {
      SCOPED_TRACE(item.download.url);
      // The expected path is cut out of the item's own address, from "/fw/" to the end, so one
      // expectation serves items of different kinds.
      const std::string path = item.download.url.substr(item.download.url.find("/fw/"));
      EXPECT_EQ(item.download.mirrors,
                (std::vector<std::string>{"https://m1.example" + path,
                                          "http://m2.example/backup" + path}));
    }
  }
  // An address with no path after the server has nothing to append to a mirror, and a text that is
  // no address has no server to replace. Both give an empty list, not an error.
  EXPECT_EQ(config::mirroredAddresses("https://cdn.example", m.mirrors),
            std::vector<std::string>{});
  EXPECT_EQ(config::mirroredAddresses("no address", m.mirrors), std::vector<std::string>{});
  // A mirror that is the item's own server adds nothing.
  EXPECT_EQ(config::mirroredAddresses("https://m1.example/a.zip", {"https://m1.example/"}),
            std::vector<std::string>{});
}

// An item of a kind not installed yet fails with the fatal "download" text:
// nothing could start in its place.
TEST(UpdatePlanning, FailureMessagesAreFatalWhenNothingOfTheKindIsInstalled) {
  config::UpdatePlan mac = config::planUpdate(manifest(), installed(true, "a", "v1", ""), false);
  ASSERT_EQ(mac.items.size(), 2u);
  // The package hash "a" is set here, and still the fatal text is expected, because the jar is
  // missing. With app1, v1 and j1 the same item gets "native update" and is not fatal.
  EXPECT_EQ(mac.items[0].failure, (config::PlannedMessage{"native download", true}));
  EXPECT_EQ(mac.items[1].failure, (config::PlannedMessage{"jar download", true}));
  config::UpdatePlan other =
      config::planUpdate(manifest(), installed(false, "app2", "", "j2"), false);
  ASSERT_EQ(other.items.size(), 1u);
  EXPECT_EQ(other.items[0].failure, (config::PlannedMessage{"runtime download", true}));
  // Follows the same rule as the fresh installation in kCases: with no runtime installed there is
  // nothing to start in the meantime, so the update may not wait.
  EXPECT_FALSE(other.putOffAllowed);
}

// The installed state is read from the settings in one place; a runtime the
// start-up recovery found damaged counts as not installed (on macOS through
// the package it comes with), so that the plan installs it again.
TEST(InstalledState, ARuntimeRepairMakesThePlanInstallItAgain) {
  struct Case {
    const char* name;
    bool osx;
    bool repair;
    std::vector<ItemKind> items;
  };
  const Case cases[] = {
      {"macOS", true, false, {}},
      {"macOS, runtime damaged", true, true, {ItemKind::NativePackage}},
      {"elsewhere", false, false, {}},
      {"elsewhere, runtime damaged", false, true, {ItemKind::Runtime}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that no settings carry over from the one before.
    fwtest::ConfigFixture f;
    f.platform.osx = c.osx;
    // All three values equal the manifest's, so any item in the plan can come only from the repair
    // flag.
    f.settings->applicationHash = "app2";
    f.settings->javaVersion = "v2";
    f.settings->javaLauncherHash = "j2";
    config::InstalledState state = config::installedState(*f.settings, f.platform, c.repair);
    EXPECT_EQ(state.isOSX, c.osx);
    EXPECT_EQ(state.tmpDir, f.settings->tmpDir.getPath());
    EXPECT_EQ(state.launcherJar, f.settings->launcherJar.getPath());
    EXPECT_EQ(state.texts.downloadFailed, f.settings->downloadFailedMessage);
    std::vector<ItemKind> kinds;
    for (const auto& item : config::planUpdate(manifest(), state, false).items)
      kinds.push_back(item.kind);
    EXPECT_EQ(kinds, c.items);
    // The repair shows in the returned state alone. The settings keep app2 and v2, so reading the
    // state does not itself record anything as uninstalled.
    EXPECT_EQ(f.settings->applicationHash, "app2");
    EXPECT_EQ(f.settings->javaVersion, "v2");
  }
}

}  // namespace

// A fresh bundle and HOME, a release published with fernwatch-publish and
// served on loopback, and the real launcher, updater and Java run in
// between: installation, updates and the ways they fail.
#include <signal.h>

#include "E2eFixture.h"

namespace e2e {
namespace {

const char* const kDownloadFailed = "Unable to download Fernwatch. Please try again later.";
const char* const kJarUpdateFailed =
    "Fernwatch could not be updated: the new game files could not be installed. The installed "
    "version will start instead.";

TEST_F(EndToEndTest, FreshInstallEndsWithTheSample) {
  ReleaseRecipe recipe;
  recipe.zipLevel = 6;
  publishOrFail(recipe);
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(has(result.output, "Downloading application")) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_TRUE(has(result.output,
                  "Java runtime: " + bundle + "/Contents/runtime/jre-x64/" + runtimeVersion()))
      << result.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  EXPECT_EQ(requestsFor(packageFile("r1")), 1);
  EXPECT_EQ(requestsFor(jarFile("r1")), 1);
  // The manifest was fetched once and handed on, launcher to updater to the
  // restarted launcher.
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  // The downloads were unpacked and removed.
  EXPECT_FALSE(fs::exists(data + "/tmpLauncher.tmp"));
  EXPECT_FALSE(fs::exists(data + "/launchertmp.jar.lzma"));
  // The installed runtime's machine maps the class data sharing archive it
  // was made with (-Xshare:on refuses to start without it): packed,
  // unpacked, moved into place and with new file times, it still fits.
  const std::string java = bundle + "/Contents/runtime/jre-x64/" + runtimeVersion() + "/bin/java";
  auto shared = fwtest::run(java, {"java", "-Xshare:on", "-version"});
  EXPECT_EQ(shared.exitCode, 0) << shared.out << shared.err;
}

// A runtime whose files are all there but whose virtual machine cannot be
// made (its machine library cut short when it was published, so the sizes
// recorded at install agree with it; loading it may even kill the process):
// the chain ends instead of looping, and the next start installs the
// package again, which repairs it once the release is fixed.
TEST_F(EndToEndTest, ARuntimeWhoseMachineDoesNotStartIsInstalledAgain) {
  const std::string broken = root + "/broken/" + runtimeVersion();
  fs::create_directories(root + "/broken");
  fs::copy(runtime(), broken, fs::copy_options::recursive);
  const std::string jvm = "/lib/server/libjvm.so";
  ASSERT_TRUE(fs::is_regular_file(broken + jvm));
  fs::resize_file(broken + jvm, 4096);
  ReleaseRecipe bad;
  bad.runtimeDir = broken;
  publishOrFail(bad);
  auto first = start();
  ASSERT_FALSE(first.timedOut) << first.output;
  EXPECT_FALSE(has(first.output, sampleLine("r1"))) << first.output;
  // The install, and at most one repair in the same start: a runtime that
  // stays broken does not keep the updater coming back.
  EXPECT_GE(requestsFor(packageFile("r1")), 1);
  EXPECT_LE(requestsFor(packageFile("r1")), 2);
  EXPECT_TRUE(fs::exists(data + "/runtime-start-failures"));

  server.clearRequests();
  fs::remove_all(releaseDir());
  publishOrFail(ReleaseRecipe{});
  auto repaired = start();
  ASSERT_FALSE(repaired.timedOut) << repaired.output;
  EXPECT_TRUE(has(repaired.output, sampleLine("r1"))) << repaired.output;
  EXPECT_EQ(wholeRequestsFor(packageFile("r1")), 1);
  const std::string home = bundle + "/Contents/runtime/jre-x64/" + runtimeVersion();
  EXPECT_EQ(fs::file_size(home + jvm), fs::file_size(runtime() + jvm));
  EXPECT_FALSE(fs::exists(data + "/runtime-start-failures"));

  server.clearRequests();
  auto again = start();
  EXPECT_TRUE(has(again.output, sampleLine("r1"))) << again.output;
  EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(EndToEndTest, SecondStartDownloadsOnlyTheManifest) {
  install(ReleaseRecipe{});
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_FALSE(has(result.output, "Downloading")) << result.output;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/release/launcher.json");
  // The digests of the installed launcher and jar are kept for the next
  // start, with the files' versions.
  std::string kept = fwtest::readFile(data + "/digestcache.txt");
  EXPECT_TRUE(has(kept, jarSha1() + " ")) << kept;
  EXPECT_TRUE(has(kept, " " + data + "/launcher.jar\n")) << kept;
  EXPECT_TRUE(has(kept, " " + bundle + "/Contents/MacOS/launcher\n")) << kept;
}

// The lines the sample prints for its arguments, from its "Arguments (n):"
// line up to the line after the last argument.
std::string sampleArguments(const std::string& output) {
  size_t from = output.find("Arguments (");
  size_t to = output.find("Java runtime: ", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return output.substr(from, to - from);
}

TEST_F(EndToEndTest, TheJarGetsTheSameArgumentsAfterAnUpdateAsOnANormalStart) {
  publishOrFail(ReleaseRecipe{});
  auto updated = start();
  ASSERT_FALSE(updated.timedOut) << updated.output;
  ASSERT_TRUE(has(updated.output, "Downloading")) << updated.output;
  auto normal = start();
  ASSERT_FALSE(normal.timedOut) << normal.output;
  ASSERT_FALSE(has(normal.output, "Downloading")) << normal.output;
  std::string expected =
      "Arguments (4):\n  --manifestUrl\n  " + manifestUrl() + "\n  --nativeLauncherVersion\n  r1\n";
  EXPECT_EQ(sampleArguments(normal.output), expected) << normal.output;
  EXPECT_EQ(sampleArguments(updated.output), expected) << updated.output;
}

TEST_F(EndToEndTest, NewJarWithTheSameNativeLauncherUpdatesOnlyTheJar) {
  install(ReleaseRecipe{});
  publishJarUpdate();
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r2"))) << result.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r2")).getSHA1());
  EXPECT_EQ(requestsFor(jarFile("r2")), 1);
  EXPECT_EQ(requestsFor(packageFile("r2")), 0);
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  // Only the first launcher fetched the manifest: it handed it on to the
  // updater, which handed it on to the launcher it restarted.
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  const std::string handed = "Manifest handed on by the program that started this one";
  EXPECT_TRUE(has(fwtest::readFile(data + "/nativeupdaterlog.txt"), handed));
  EXPECT_TRUE(has(fwtest::readFile(data + "/nativelog.txt"), handed));
  EXPECT_FALSE(fs::exists(data + "/handedManifest.txt"));
}

TEST_F(EndToEndTest, NativeLauncherUpdateBringsItsRuntime) {
  install(ReleaseRecipe{});
  publishPackageUpdate();
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_TRUE(
      has(result.output, "Java runtime: " + bundle + "/Contents/runtime/jre-x64/17-e2e-next"))
      << result.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{"17-e2e-next"});
  EXPECT_EQ(wholeRequestsFor(packageFile("r2")), 1);
  EXPECT_EQ(requestsFor(jarFile("r2")), 0);
  // The updated launcher is the release's: the next start is current.
  server.clearRequests();
  auto again = start();
  EXPECT_TRUE(has(again.output, sampleLine("r1"))) << again.output;
  EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(EndToEndTest, ServerDownWithAnInstallationRunsTheSampleSilently) {
  install(ReleaseRecipe{});
  std::string gone;
  {
    fwtest::LoopbackServer closed;
    gone = closed.url("/release/launcher.json");
  }
  auto result = start(gone);
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_FALSE(has(result.output, "Unable")) << result.output;
}

TEST_F(EndToEndTest, ServerDownWithoutAnInstallationShowsTheDownloadFailure) {
  std::string gone;
  {
    fwtest::LoopbackServer closed;
    gone = closed.url("/release/launcher.json");
  }
  auto result = start(gone);
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(has(result.output, kDownloadFailed)) << result.output;
  EXPECT_FALSE(has(result.output, "Fernwatch sample launcher")) << result.output;
  EXPECT_FALSE(fs::exists(data + "/launcher.jar"));
}

TEST_F(EndToEndTest, DownloadThatNeverMatchesFailsAfterThreeTriesAndKeepsTheInstallation) {
  install(ReleaseRecipe{});
  const std::string installedJar = jarSha1();
  publishJarUpdate();
  // The packed jar on the server no longer matches the manifest's digest.
  fwtest::writeFile(releaseDir() + "/" + jarFile("r2"), "not the published jar");
  auto result = start();
  ASSERT_FALSE(result.timedOut) << "restart circle? " << result.output;
  EXPECT_TRUE(has(result.output, kJarUpdateFailed)) << result.output;
  EXPECT_EQ(requestsFor(jarFile("r2")), 3);
  // No restart circle: the launcher read the manifest once and handed it on
  // to the updater, and nothing else started the launcher again.
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  EXPECT_EQ(jarSha1(), installedJar);
  EXPECT_FALSE(fs::exists(data + "/launchertmp.jar.lzma"));
  // The previous installation still runs.
  std::string gone;
  {
    fwtest::LoopbackServer closed;
    gone = closed.url("/release/launcher.json");
  }
  auto after = start(gone);
  EXPECT_TRUE(has(after.output, sampleLine("r1"))) << after.output;
}

TEST_F(EndToEndTest, ClosingTheWindowDuringADownloadStopsTheUpdate) {
  publishOrFail(ReleaseRecipe{});
  // The package trickles, so that the window is closed in the middle of it.
  server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
    if (reply.file.size() > 4 && reply.file.compare(reply.file.size() - 4, 4, ".zip") == 0)
      reply.bytesPerSecond = 2 * 1024 * 1024;
  });
  bool interrupted = false;
  const std::string updater =
      bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  auto closeWindow = [&] {
    if (interrupted || requestsFor(packageFile("r1")) == 0) return;
    for (auto& [pid, cmdline] : processesMentioning(updater)) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  };
  auto result = start(manifestUrl(), closeWindow);
  ASSERT_TRUE(interrupted) << result.output;
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_FALSE(has(result.output, "Fernwatch sample launcher")) << result.output;
  // Nothing was installed and nothing restarted the launcher.
  EXPECT_TRUE(installedRuntimes().empty());
  EXPECT_FALSE(fs::exists(data + "/launcher.jar"));
  EXPECT_FALSE(fs::exists(data + "/tmpLauncher.tmp"));
  // The jar came side by side with the package; it was not kept.
  EXPECT_FALSE(fs::exists(data + "/launchertmp.jar.lzma"));
  // The updater took the manifest the launcher handed on.
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(),
            File(fwtest::binDir() + "/launcher").getSHA1());
}

}  // namespace
}  // namespace e2e

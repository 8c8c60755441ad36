// The whole launcher as a subprocess: a fake bundle in a temporary folder,
// HOME inside it, the manifest on a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RuntimeFixture.h"
#include "files/File.h"
#include "support/LoopbackServer.h"
#include "support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const char* kRuntime = "jre-17-test";

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Lines withoutEmptyLast(Lines lines) {
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(tmp.path()).string();
    bundle = root + "/Fernwatch.app";
    launcher = bundle + "/Contents/MacOS/launcher";
    data = root + "/home/Library/Application Support/fernwatch";
    runtimeHome = bundle + "/Contents/runtime/jre-x64/" + kRuntime;
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::copy_file(fwtest::binDir() + "/launcher", launcher);
    appHash = File(launcher).getSHA1();
  }
  void installRuntime() { fwtest::makeRuntimeHome(runtimeHome); }
  void installJar() {
    fs::create_directories(data);
    fs::copy_file(fwtest::fixtureJar("recorder"), data + "/launcher.jar");
    jarHash = File(data + "/launcher.jar").getSHA1();
  }
  // An updater stand-in that writes its arguments, one per line, to
  // updater-args.txt in the temporary folder.
  void installUpdater() {
    std::string app = bundle + "/Contents/Fernwatch Updater.app/Contents";
    fwtest::writeFile(app + "/Info.plist",
                      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                      "<string>Fernwatch Updater</string></dict></plist>\n");
    std::string program = app + "/MacOS/Fernwatch Updater";
    fwtest::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   root + "/updater.tmp'\nmv '" + root + "/updater.tmp' '" + root +
                                   "/updater-args.txt'\n");
    fs::permissions(program, fs::perms(0755));
  }
  void serveManifest(const std::string& app, const std::string& jar) {
    std::string doc = "{\"osx\": {\"apphash\": \"" + app + "\"}";
    if (!jar.empty()) doc += ", \"java\": {\"sha1\": \"" + jar + "\"}";
    server.serve("/launcher.json", fwtest::Reply::text(doc + "}"));
  }
  fwtest::RunResult run(Lines args) {
    args.insert(args.begin(), launcher);
    fwtest::RunOptions options;
    options.env["HOME"] = root + "/home";
    // The virtual machine handles its own faults with signals.
    options.env["ASAN_OPTIONS"] =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
    options.cwd = root;
    options.timeoutSeconds = 120;
    return fwtest::run(launcher, args, options);
  }
  Lines log() { return fwtest::logLinesOf(data + "/nativelog.txt"); }
  bool logMentions(const std::string& text) {
    return fwtest::readFile(data + "/nativelog.txt").find(text) != std::string::npos;
  }
  Lines javaArgs() { return withoutEmptyLast(fwtest::logLinesOf(data + "/java-args.txt")); }
  std::string unreachableUrl() {
    fwtest::LoopbackServer gone;
    return gone.url("/launcher.json");
  }

  fwtest::TempDir tmp;
  fwtest::LoopbackServer server;
  std::string root, bundle, launcher, data, runtimeHome, appHash, jarHash;
};

TEST_F(LauncherTest, CurrentInstallationRunsJava) {
  installRuntime();
  installJar();
  serveManifest(appHash, jarHash);
  std::string url = server.url("/launcher.json");
  auto result = run({"--manifestUrl", url, "plain"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(javaArgs(),
            (Lines{"--manifestUrl", url, "plain", "--nativeLauncherVersion", "300-dev"}));
  Lines lines = log();
  EXPECT_TRUE(contains(lines, "Native launcher is current"));
  EXPECT_TRUE(contains(lines, "Java launcher is current: " + jarHash + "(" + jarHash + ")"));
  EXPECT_TRUE(contains(lines, std::string("Running java from: ./runtime/jre-x64/") + kRuntime));
  EXPECT_EQ(lines.back(), "Java done!");
  // The programs directly in bin became executable; nothing deeper did.
  for (const char* program : {"bin/java", "bin/keytool", "lib/jspawnhelper"}) {
    EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/" + program) & 0111u, 0111u) << program;
  }
  EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/bin/sub/inner"), 0644u);
  EXPECT_EQ(result.err.find("Unable"), std::string::npos) << result.err;
}

TEST_F(LauncherTest, UnreachableManifestWithInstallationRunsJava) {
  installRuntime();
  installJar();
  auto result = run({"--manifestUrl", unreachableUrl()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(javaArgs().size(), 4u);
  EXPECT_TRUE(contains(log(), "Failed to download config file"));
  EXPECT_EQ(log().back(), "Java done!");
  EXPECT_EQ(result.err.find("Unable"), std::string::npos) << result.err;
}

TEST_F(LauncherTest, UnreachableManifestWithoutInstallationTellsTheUser) {
  for (bool withJar : {false, true}) {
    if (withJar) installJar();  // a jar alone cannot run either
    auto result = run({"--manifestUrl", unreachableUrl()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("Unable to download Fernwatch. Please try again later."),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(data + "/java-args.txt"));
    EXPECT_FALSE(logMentions("Running java from"));
  }
}

TEST_F(LauncherTest, UpdateHandsOverToTheUpdater) {
  installRuntime();
  installJar();
  installUpdater();
  serveManifest("0000000000000000000000000000000000000000", jarHash);
  std::string url = server.url("/launcher.json");
  fs::create_directories(root + "/rel dir");
  const Lines kGiven[] = {
      {"--workDir", "rel dir", "--manifestUrl", url},
      {"--nativePath", "/old/Fernwatch.app", "--manifestUrl", url, "--nativeStartupPath",
       bundle + "/Contents"},
  };
  for (const Lines& given : kGiven) {
    fs::remove(root + "/updater-args.txt");
    auto result = run(given);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (int i = 0; i < 2000 && !fs::exists(root + "/updater-args.txt"); ++i) {
      std::this_thread::sleep_for(5ms);
    }
    Lines expected{"--nativePath",       bundle,  "--nativeStartupPath", bundle + "/Contents",
                   "--nativeExecutable", launcher};
    expected.insert(expected.end(), given.begin(), given.end());
    EXPECT_EQ(withoutEmptyLast(fwtest::logLinesOf(root + "/updater-args.txt")), expected);
    Lines lines = log();
    EXPECT_TRUE(contains(lines, "Native update needed"));
    EXPECT_EQ(lines.back(), "We need to update!");
  }
  EXPECT_FALSE(fs::exists(data + "/java-args.txt"));
  EXPECT_FALSE(fs::exists(root + "/rel dir/java-args.txt"));
}

TEST_F(LauncherTest, MissingUpdaterEndsQuietly) {
  installRuntime();
  installJar();
  serveManifest("0000000000000000000000000000000000000000", jarHash);
  auto result = run({"--manifestUrl", server.url("/launcher.json")});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(log().back(), "We need to update!");
  EXPECT_EQ(result.err.find("Unable"), std::string::npos) << result.err;
}

TEST_F(LauncherTest, WorkDirNamingAFileIsRefused) {
  installRuntime();
  installJar();
  fwtest::writeFile(root + "/plain-file", "not a directory");
  serveManifest(appHash, "");  // no jar in the manifest: nothing to update
  auto result = run({"--workDir", "plain-file", "--manifestUrl", server.url("/launcher.json")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("Cannot start Fernwatch in \"" + root +
                            "/plain-file\": the specified path is not a valid directory."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/bin/java"), 0644u);
  EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/lib/jspawnhelper"), 0644u);
  EXPECT_FALSE(fs::exists(data + "/java-args.txt"));
  EXPECT_FALSE(logMentions("Running java from"));
}

// A runtime without its launch library cannot start: the start asks for
// the update that installs it again instead of failing silently.
TEST_F(LauncherTest, BrokenRuntimeIsHandedToTheUpdateForRepair) {
  fwtest::makeRuntimeHome(runtimeHome, {.library = false});
  installJar();
  serveManifest(appHash, jarHash);
  auto result = run({"--manifestUrl", server.url("/launcher.json")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string library =
      "./runtime/jre-x64/" + std::string(kRuntime) + "/lib/jli/libjli.dylib";
  EXPECT_FALSE(contains(log(), "Failed to open library: " + library));
  EXPECT_TRUE(contains(log(), "Native update needed"));
  EXPECT_EQ(log().back(), "We need to update!");
  EXPECT_EQ(result.err.find("Unable"), std::string::npos) << result.err;
}

}  // namespace

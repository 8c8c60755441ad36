#pragma once

// What the end-to-end tests share: releases published with fernwatch-publish
// build from the jars and the runtime made once at build time, a fresh
// Fernwatch.app made with scripts/make-bundle and a HOME of its own, both in
// the test's temporary folder, and the launcher started as a process chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessChain.h"
#include "files/File.h"
#include "support/LoopbackServer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string fixtures() { return FERNWATCH_E2E_FIXTURES; }
// The runtime made with scripts/make-runtime; its folder name is its version.
inline std::string runtime() { return fixtures() + "/runtimes/" + FERNWATCH_E2E_RUNTIME; }
inline std::string runtimeVersion() { return FERNWATCH_E2E_RUNTIME; }
// The sample launcher jar built for release name r1 or r2.
inline std::string sampleJar(const std::string& release) {
  return fixtures() + "/sample-" + release + ".jar";
}
inline std::string publishTool() { return fwtest::binDir() + "/fernwatch-publish"; }

// The line the sample prints first.
inline std::string sampleLine(const std::string& release) {
  return "Fernwatch sample launcher is running (release " + release + ")";
}

// The names fernwatch-publish build gives a release's downloads.
inline std::string jarFile(const std::string& release) {
  return "launcher-" + release + ".jar.lzma";
}
inline std::string packageFile(const std::string& release) {
  return "fernwatch-osx-" + release + ".zip";
}

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How a release is made.
struct ReleaseRecipe {
  std::string name = "r1";
  std::string nativeName;  // "" is the release's name
  std::string jarRelease = "r1";
  std::string runtimeDir = runtime();
  int zipLevel = 0;
  std::string baseUrl;                 // "" is the loopback server's /release
  std::string launcher;                // "" is the build's launcher
  std::vector<std::string> extraArgs;  // further options of build
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(tmp.path()).string();
    ASSERT_NO_FATAL_FAILURE(makeInstallation(root));
    server.serveDirectory("/release", releaseDir());
  }

  // A HOME and a fresh bundle under folder (home, data and bundle name them).
  void makeInstallation(const std::string& folder) {
    home = folder + "/home";
    data = home + "/Library/Application Support/fernwatch";
    bundle = folder + "/Applications/Fernwatch.app";
    fs::create_directories(home);
    auto made = fwtest::run("/bin/bash", {"bash", fwtest::sourceDir() + "/scripts/make-bundle",
                                          bundle, "--build", FERNWATCH_BUILD_DIR});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  std::string releaseDir() const { return root + "/release"; }
  std::string manifestUrl() const { return server.url("/release/launcher.json"); }

  // Publishes recipe into the release folder served at /release.
  fwtest::RunResult publish(const ReleaseRecipe& recipe) {
    std::vector<std::string> args = {
        "fernwatch-publish",
        "build",
        releaseDir(),
        "--jar",
        sampleJar(recipe.jarRelease),
        "--runtime",
        recipe.runtimeDir,
        "--launcher",
        recipe.launcher.empty() ? fwtest::binDir() + "/launcher" : recipe.launcher,
        "--updater",
        fwtest::binDir() + "/nativeUpdater",
        "--base-url",
        recipe.baseUrl.empty() ? server.url("/release") : recipe.baseUrl,
        "--release",
        recipe.name,
        "--zip-level",
        std::to_string(recipe.zipLevel)};
    if (!recipe.nativeName.empty()) {
      args.push_back("--native-release");
      args.push_back(recipe.nativeName);
    }
    args.insert(args.end(), recipe.extraArgs.begin(), recipe.extraArgs.end());
    return fwtest::run(publishTool(), args);
  }
  void publishOrFail(const ReleaseRecipe& recipe) {
    auto result = publish(recipe);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }
  // Publishes r2: the jar built for r2 beside r1's native launcher.
  void publishJarUpdate() {
    ReleaseRecipe next;
    next.name = "r2";
    next.nativeName = "r1";
    next.jarRelease = "r2";
    publishOrFail(next);
  }

  // Starts the installed launcher against url and waits for the whole chain.
  ChainResult start(const std::string& url, const std::function<void()>& whileRunning = nullptr) {
    std::map<std::string, std::string> env = {
        {"HOME", home},
        // The virtual machine handles its own faults with signals.
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:"
         "detect_leaks=0"},
        // The virtual machine synchronises its own threads in ways the
        // thread sanitizer cannot see; reports from inside it are not ours.
        {"TSAN_OPTIONS", "suppressions=" + fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp"},
        // The terminal window's lines are what the tests read, also where
        // the machine has a display (the desktop window's tests say so).
        {"FERNWATCH_WINDOW", "terminal"}};
    for (const auto& [name, value] : extraEnv) env[name] = value;
    std::string program = bundle + "/Contents/MacOS/launcher";
    std::vector<std::string> args = wrapper;
    args.insert(args.end(), {program, "--manifestUrl", url});
    return runChain(args.front(), args, env, 90, root, whileRunning);
  }
  ChainResult start() { return start(manifestUrl()); }

  // Publishes recipe and installs it from nothing; the sample must have run.
  void install(const ReleaseRecipe& recipe) {
    publishOrFail(recipe);
    auto result = start();
    ASSERT_FALSE(result.timedOut);
    ASSERT_TRUE(has(result.output, sampleLine(recipe.jarRelease))) << result.output;
    server.clearRequests();
  }

  // Publishes r2: the same runtime under another version name, hence a new
  // native package.
  void publishPackageUpdate() {
    std::string other = root + "/runtimes/17-e2e-next";
    fs::create_directories(root + "/runtimes");
    fs::create_directory_symlink(runtime(), other);
    ReleaseRecipe next;
    next.name = "r2";
    next.runtimeDir = other;
    publishOrFail(next);
  }

  // The names of the installed runtimes.
  std::vector<std::string> installedRuntimes() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(bundle + "/Contents/runtime/jre-x64", ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string jarSha1() { return File(data + "/launcher.jar").getSHA1(); }
  int requestsFor(const std::string& name) { return server.requestCount("/release/" + name); }
  // The requests of name for the whole file (or the rest of a part kept):
  // the per-file stage's Range requests of entries ("bytes=A-B"), which this
  // server answers whole and the stage refuses before the body, are left
  // out; whether the stage asks at all depends on how much of the package
  // changed, so on the size of the build's programs.
  int wholeRequestsFor(const std::string& name) {
    int whole = 0;
    for (const auto& r : server.requests("/release/" + name)) {
      const std::string range = r.header("Range");
      if (range.empty() || range.back() == '-') ++whole;
    }
    return whole;
  }

  // Added to the environment of every start (for example the crash tests'
  // FERNWATCH_KILL_AT).
  std::map<std::string, std::string> extraEnv;
  // A program (absolute path first) and its arguments that the launcher is
  // started under, strace for example; empty: the launcher itself.
  std::vector<std::string> wrapper;
  fwtest::TempDir tmp;
  fwtest::LoopbackServer server;
  std::string root, home, data, bundle;
};

}  // namespace e2e

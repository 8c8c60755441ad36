// The nativeUpdater program end to end: a whole update against a loopback
// server ending with the restart of a stand-in application, the updates that
// must not restart, "--clean", and the user's Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PlanningFixture.h"
#include "support/Subprocess.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

template <class Predicate>
bool waitFor(Predicate done, int ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A home folder with an installed launcher jar and an application bundle
// whose program is a shell script that records the arguments it is started
// with; a loopback server with the manifest and the LZMA-packed new jar.
struct UpdaterFixture {
  UpdaterFixture() {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleExecutable</key>\n<string>launcher</string>\n</dict></plist>\n";
    writeFile(bundle + "/Contents/Info.plist", plist);
    writeFile(executable, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded + ".part'\nmv '" +
                              recorded + ".part' '" + recorded + "'\n");
    fs::permissions(executable, fs::perms::owner_all);
    writeFile(data + "/launcher.jar", "old launcher jar");
    writeFile(home / "launcher.jar", newJar);
    RunResult packed =
        run("/usr/bin/xz", {"xz", "--format=lzma", "-k", "-f", home / "launcher.jar"});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    server.serve("/launcher.jar.lzma", Reply::fromFile(home / "launcher.jar.lzma"));
  }

  std::string lzmaHash() const { return File(home / "launcher.jar.lzma").getSHA1(); }
  // The manifest: the native launcher current, the jar as given.
  void serveManifest(const std::string& jarHash, const std::string& jarLzmaHash) {
    std::string body = R"({"java":{"sha1":")" + jarHash + R"(","lzma":{"sha1":")" + jarLzmaHash +
                       R"(","url":")" + server.url("/launcher.jar.lzma") +
                       R"("}},"osx":{"apphash":")" + File(executable).getSHA1() + R"("}})";
    server.serve("/launcher.json", Reply::text(body));
  }

  std::vector<std::string> arguments(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"nativeUpdater",
                                  "--nativePath",
                                  bundle,
                                  "--nativeStartupPath",
                                  bundle + "/Contents",
                                  "--nativeExecutable",
                                  executable,
                                  "--manifestUrl",
                                  server.url("/launcher.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  RunOptions options() const {
    RunOptions o;
    o.env = {{"HOME", home.path()}};
    o.cwd = home.path();
    o.timeoutSeconds = 60;
    return o;
  }
  RunResult update(std::vector<std::string> extra = {}) {
    return run(program, arguments(extra), options());
  }
  std::string log() const { return readFile(data + "/nativeupdaterlog.txt"); }
  // True when the application was started again within ms.
  bool restarted(int ms) const {
    return waitFor([&] { return fs::exists(recorded); }, ms);
  }

  TempDir home;
  LoopbackServer server;
  const std::string program = binDir() + "/nativeUpdater";
  const std::string bundle = home / "Fernwatch.app";
  const std::string executable = bundle + "/Contents/MacOS/launcher";
  const std::string data = home / "Library/Application Support/fernwatch";
  const std::string recorded = home / "restarted-with.txt";
  const std::string newJar = "new launcher jar " + std::string(3000, 'j');
};

TEST(NativeUpdater, UpdatesTheJarAndRestartsTheApplicationWithItsArguments) {
  UpdaterFixture f;
  writeFile(f.data + "/nativelog.txt", "the launcher's log");
  f.serveManifest(sha1Of(f.newJar), f.lzmaHash());
  RunResult r = f.update({"--workDir", f.data});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  EXPECT_EQ(readFile(f.data + "/launcher.jar"), f.newJar);
  EXPECT_FALSE(fs::exists(f.data + "/launchertmp.jar.lzma"));
  ASSERT_TRUE(f.restarted(10000)) << f.log();
  // The application gets the arguments the launcher had before it handed
  // over: no hand-over locations, no version pair (it appends its own).
  std::string expected = "nativeUpdater\n--manifestUrl\n" + f.server.url("/launcher.json") +
                         "\n--workDir\n" + f.data + "\n";
  EXPECT_EQ(readFile(f.recorded), expected);

  EXPECT_TRUE(contains(f.log(), "Starting application: " + f.bundle)) << f.log();
  EXPECT_EQ(readFile(f.data + "/nativelog.txt"), "the launcher's log");
  EXPECT_TRUE(contains(r.out, "Downloading launcher\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Unpacking launcher\n")) << r.out;
  EXPECT_EQ(f.server.requestCount("/launcher.json"), 1);
}

// After a failure that is not fatal the installed game starts again, with
// the failure recorded so that this restart does not update again.
void expectRestartIntoTheInstalledGame(UpdaterFixture& f) {
  EXPECT_TRUE(f.restarted(10000)) << f.log();
  EXPECT_TRUE(contains(f.log(), "The update failed; starting the installed game")) << f.log();
  EXPECT_TRUE(contains(readFile(f.data + "/update-failures"), "restart\t1"));
}

// A jar whose unpacked digest the manifest's "sha1" never matches downloads
// and installs fine, but the next start would call the updater again: the
// run ends with the jar's failure message and restarts into the installed
// game without a loop.
TEST(NativeUpdater, UpdateThatCannotMatchTheManifestRestartsWithoutUpdating) {
  UpdaterFixture f;
  f.serveManifest(sha1Of("a jar no download produces"), f.lzmaHash());
  RunResult r = f.update();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Fernwatch updater\nFernwatch could not be updated: the new game files "
                       "could not be installed. The installed version will start instead."))
      << r.err;
  EXPECT_TRUE(contains(f.log(), "The installation still does not match the manifest")) << f.log();
  expectRestartIntoTheInstalledGame(f);
}

// A packed jar whose digest no download meets fails in the download (three
// tries) and leaves the installed jar alone.
TEST(NativeUpdater, DownloadThatNeverVerifiesKeepsTheOldJarAndRestartsWithoutUpdating) {
  UpdaterFixture f;
  f.serveManifest(sha1Of(f.newJar), sha1Of("another packed jar"));
  RunResult r = f.update();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(f.server.requestCount("/launcher.jar.lzma"), 3);
  EXPECT_TRUE(contains(r.err,
                       "Fernwatch could not be updated: the new game files could not be installed. "
                       "The installed version will start instead."))
      << r.err;
  EXPECT_EQ(readFile(f.data + "/launcher.jar"), "old launcher jar");
  expectRestartIntoTheInstalledGame(f);
}

// A native launcher update: the package (a ZIP of the bundle's Contents)
// replaces the launcher program. The restart follows only when the program
// it brought is the one the manifest names, since the restarted launcher
// compares its own digest with the manifest.
struct NativeUpdateCase {
  const char* name;
  bool packageMatchesManifest;
};

class NativeUpdate : public ::testing::TestWithParam<NativeUpdateCase> {};

TEST_P(NativeUpdate, RestartsOnlyWhenTheNewLauncherMatchesTheManifest) {
  UpdaterFixture f;
  std::string staging = f.home / "package";
  std::string newLauncher = "#!/bin/sh\n# version 2\nprintf '%s\\n' \"$@\" > '" + f.recorded +
                            ".part'\nmv '" + f.recorded + ".part' '" + f.recorded + "'\n";
  writeFile(staging + "/Contents/MacOS/launcher", newLauncher);
  writeFile(staging + "/Contents/Info.plist", readFile(f.bundle + "/Contents/Info.plist"));
  RunResult zipped = run("/usr/bin/zip", {"zip", "-q", "-r", f.home / "package.zip", "Contents"},
                         RunOptions{{}, staging, "", 30});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  f.server.serve("/package.zip", Reply::fromFile(f.home / "package.zip"));
  std::string appHash = GetParam().packageMatchesManifest ? sha1Of(newLauncher)
                                                          : sha1Of("a launcher never published");
  std::string body = R"({"java":{"sha1":")" + sha1Of("old launcher jar") +
                     R"("},"osx":{"apphash":")" + appHash + R"(","applink":")" +
                     f.server.url("/package.zip") + R"(","downloadhash":")" +
                     File(f.home / "package.zip").getSHA1() + R"("}})";
  f.server.serve("/launcher.json", Reply::text(body));

  RunResult r = f.update();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(f.executable), newLauncher);
  EXPECT_EQ(f.server.requestCount("/package.zip"), 1);
  if (GetParam().packageMatchesManifest) {
    EXPECT_TRUE(f.restarted(10000)) << f.log();
    EXPECT_FALSE(contains(r.err, "could not be updated")) << r.err;
  } else {
    EXPECT_TRUE(contains(r.err,
                         "Fernwatch could not be updated: the new Fernwatch app could not be "
                         "installed. The installed version will start instead."))
        << r.err;
    expectRestartIntoTheInstalledGame(f);
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, NativeUpdate,
                         ::testing::Values(NativeUpdateCase{"Matching", true},
                                           NativeUpdateCase{"NotMatching", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NativeUpdater, CleanWipesTheInstallationWithoutTheNetwork) {
  UpdaterFixture f;
  std::string contents = f.bundle + "/Contents";
  for (const char* name : {"game/launcher.jar", "runtime/jre-x64/1.8.0_40/bin/java", "tools/t",
                           "nativelog.txt", "launcherLog.txt"}) {
    writeFile(contents + "/" + name, "x");
  }
  RunResult r = f.update({"--clean"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"game", "runtime", "tools", "nativelog.txt", "launcherLog.txt"}) {
    EXPECT_FALSE(fs::exists(contents + "/" + name)) << name;
  }
  EXPECT_TRUE(fs::exists(contents + "/Info.plist"));
  EXPECT_EQ(f.server.requestCount(), 0);
  EXPECT_FALSE(f.restarted(200));
}

// The updater started in the background with its output on a pipe, so that
// a test can wait for what it writes and interrupt it.
struct Child {
  Child(const UpdaterFixture& f) {
    EXPECT_EQ(pipe(out), 0);
    std::vector<std::string> args = f.arguments();
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      setenv("HOME", f.home.path().c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(f.program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(out[0]);
  }
  bool printed(const std::string& text) {
    return waitFor([&] {
      char buf[4096];
      for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) output.append(buf, size_t(n));
      return contains(output, text);
    });
  }
  // The exit code, or -1 when it has not ended within ms.
  int exitCode(int ms) {
    ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int out[2];
  pid_t pid = -1;
  int status = 0;
  bool ended = false;
  std::string output;
};

// Ctrl-C during a download that has stalled is the user closing the window:
// the download is aborted, nothing is installed or restarted, no message.
TEST(NativeUpdater, FirstInterruptAbortsTheDownload) {
  UpdaterFixture f;
  f.serveManifest(sha1Of(f.newJar), f.lzmaHash());
  Reply stalled = Reply::fromFile(f.home / "launcher.jar.lzma");
  stalled.stallAfterBytes = 10;
  stalled.stallMs = 30000;
  f.server.serve("/launcher.jar.lzma", stalled);
  Child child(f);
  ASSERT_TRUE(child.printed("Downloading launcher\n"));
  ASSERT_TRUE(waitFor([&] { return f.server.requestCount("/launcher.jar.lzma") == 1; }));
  kill(child.pid, SIGINT);
  EXPECT_EQ(child.exitCode(10000), 0);
  EXPECT_EQ(readFile(f.data + "/launcher.jar"), "old launcher jar");
  EXPECT_FALSE(fs::exists(f.data + "/launchertmp.jar.lzma"));
  EXPECT_EQ(f.server.requestCount("/launcher.jar.lzma"), 1);
  EXPECT_FALSE(f.restarted(300));
}

// While the manifest is awaited nothing can be closed; a second Ctrl-C ends
// the program at once.
TEST(NativeUpdater, SecondInterruptEndsTheProgram) {
  UpdaterFixture f;
  Reply slow = Reply::text("{}");
  slow.delayMs = 30000;
  f.server.serve("/launcher.json", slow);
  Child child(f);
  ASSERT_TRUE(waitFor([&] { return f.server.requestCount("/launcher.json") == 1; }));
  kill(child.pid, SIGINT);
  ASSERT_TRUE(child.printed("Ctrl-C again"));
  kill(child.pid, SIGINT);
  EXPECT_EQ(child.exitCode(10000), 130);
}

}  // namespace
}  // namespace fwtest

// The whole launcher as a subprocess: a fake bundle in a temporary folder,
// HOME inside it, the manifest on a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "RuntimeFixture.h"
#include "files/File.h"
#include "http/tls_server.h"
#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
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
  void installJar(const std::string& fixture = "recorder") {
    fs::create_directories(data);
    fs::copy_file(fwtest::fixtureJar(fixture), data + "/launcher.jar",
                  fs::copy_options::overwrite_existing);
    jarHash = File(data + "/launcher.jar").getSHA1();
  }
  // An updater stand-in that writes its current directory to
  // updater-cwd.txt and then its arguments, one per line, to
  // updater-args.txt in the temporary folder.
  void installUpdater() {
    std::string app = bundle + "/Contents/Fernwatch Updater.app/Contents";
    fwtest::writeFile(app + "/Info.plist",
                      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                      "<string>Fernwatch Updater</string></dict></plist>\n");
    std::string program = app + "/MacOS/Fernwatch Updater";
    fwtest::writeFile(program, "#!/bin/sh\npwd > '" + root +
                                   "/updater-cwd.txt'\nfor a in \"$@\"; do printf '%s\\n' "
                                   "\"$a\"; done > '" +
                                   root + "/updater.tmp'\nmv '" + root + "/updater.tmp' '" + root +
                                   "/updater-args.txt'\n");
    fs::permissions(program, fs::perms(0755));
  }
  static std::string manifestDocument(const std::string& app, const std::string& jar) {
    std::string doc = "{\"osx\": {\"apphash\": \"" + app + "\"}";
    if (!jar.empty()) doc += ", \"java\": {\"sha1\": \"" + jar + "\"}";
    return doc + "}";
  }
  void serveManifest(const std::string& app, const std::string& jar) {
    server.serve("/launcher.json", fwtest::Reply::text(manifestDocument(app, jar)));
  }
  fwtest::RunResult run(Lines args, const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), launcher);
    fwtest::RunOptions options;
    options.env = env;
    options.env["HOME"] = root + "/home";
    // The virtual machine handles its own faults with signals.
    options.env["ASAN_OPTIONS"] =
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
    // Under ThreadSanitizer, what the uninstrumented machine does inside
    // its own libraries is not reported.
    options.env["TSAN_OPTIONS"] =
        "suppressions=" + std::string(FERNWATCH_SOURCE_DIR) + "/tests/e2e/jvm.tsan.supp";
    options.cwd = root;
    options.timeoutSeconds = 120;
    return fwtest::run(launcher, args, options);
  }
  Lines log() { return fwtest::logLinesOf(data + "/nativelog.txt"); }
  bool logMentions(const std::string& text) {
    return fwtest::readFile(data + "/nativelog.txt").find(text) != std::string::npos;
  }
  Lines javaArgs() { return withoutEmptyLast(fwtest::logLinesOf(data + "/java-args.txt")); }
  std::string unreachableUrl() { return fwtest::refusedURL("/launcher.json"); }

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
  EXPECT_TRUE(logMentions("Failed to download config file: connection refused ("))
      << fwtest::readFile(data + "/nativelog.txt");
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

// libcurl is never loaded by the launcher's own process, which makes its
// Java virtual machine beside the manifest's request: a start with the
// manifest handed on by the updater makes no request, one that fetches the
// manifest has it fetched by its helper process (the loader's own record of
// the files the launcher opened tells; the helper, a copy of the process
// made before any library was loaded, keeps no record).
TEST_F(LauncherTest, TheLauncherItselfNeverLoadsLibcurl) {
  installRuntime();
  installJar();
  serveManifest(appHash, jarHash);
  const std::string url = server.url("/launcher.json");
  const std::string document = manifestDocument(appHash, jarHash);
  struct Case {
    const char* name;
    bool handedOn;
    const char* says;
  } cases[] = {
      {"handed on", true, "Manifest handed on by the program that started this one"},
      {"fetched", false, "Native launcher is current"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TempDir loader;
    std::map<std::string, std::string> env = {{"LD_DEBUG", "files"},
                                              {"LD_DEBUG_OUTPUT", loader / "files"}};
    if (c.handedOn) {
      const std::string handed = data + "/handedManifest.txt";
      fwtest::writeFile(handed, "fernwatch-handed-manifest 1\n" + url + "\n" +
                                    std::to_string(document.size()) + "\n" + document + "0\n");
      env["FERNWATCH_HANDED_MANIFEST"] = handed;
    }
    const int requestsBefore = server.requestCount("/launcher.json");
    auto result = run({"--manifestUrl", url}, env);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(logMentions(c.says));
    EXPECT_TRUE(logMentions("Java launcher is current"));
    EXPECT_EQ(log().back(), "Java done!");
    EXPECT_EQ(server.requestCount("/launcher.json"), requestsBefore + (c.handedOn ? 0 : 1));
    std::string opened;
    for (const auto& entry : fs::directory_iterator(loader.path()))
      opened += fwtest::readFile(entry.path().string());
    EXPECT_NE(opened.find("libjvm.so"), std::string::npos);  // the record is complete
    EXPECT_EQ(opened.find("libcurl.so.4"), std::string::npos);
  }
}

// A libcurl that cannot be loaded is a manifest that cannot be had: the
// installed game starts as when the server is down.
TEST_F(LauncherTest, ABrokenLibcurlStartsTheInstalledGame) {
  installRuntime();
  installJar();
  serveManifest(appHash, jarHash);
  fwtest::TempDir libs;
  fwtest::writeFile(libs / "libcurl.so.4", "not a library\n");
  auto result =
      run({"--manifestUrl", server.url("/launcher.json")}, {{"LD_LIBRARY_PATH", libs.path()}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(logMentions("Failed to download config file"));
  EXPECT_EQ(log().back(), "Java done!");
  EXPECT_EQ(javaArgs().size(), 4u);
  EXPECT_EQ(server.requestCount(), 0);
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

namespace {

// The names of the threads of every running process whose command line
// mentions text. Processes end while they are listed (the machine is busy
// with other tests): an error ends that listing instead of being thrown, as
// the range-for form would throw it from its increment, out of the server's
// handler, which would then answer 500 instead of holding the manifest.
std::vector<std::string> threadNamesOf(const std::string& text) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::directory_iterator end;
  for (fs::directory_iterator proc("/proc", ec); !ec && proc != end; proc.increment(ec)) {
    std::string cmdline = fwtest::readFile(proc->path() / "cmdline");
    if (cmdline.find(text) == std::string::npos || proc->path().filename() == "self") continue;
    std::error_code taskEc;
    for (fs::directory_iterator task(proc->path() / "task", taskEc); !taskEc && task != end;
         task.increment(taskEc)) {
      std::string name = fwtest::readFile(task->path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.push_back(name);
    }
  }
  return names;
}

// The manifest of one start in a fake bundle, held back by the server until
// the launcher has begun to make its Java virtual machine (its threads are
// there) and a second more, or 20 seconds have passed; what the server saw
// at that moment is recorded. The jar is the "marker" fixture, whose every piece that runs
// leaves a file in the data folder.
class EarlyStartTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    installRuntime();
    installJar("marker");
    installUpdater();
  }
  // Answers the manifest (or, with an empty document, a 500) once the
  // machine is being made.
  void holdManifestUntilTheMachine(const std::string& document) {
    auto seen = sawMachine;
    auto marks = sawMarks;
    std::string program = launcher, folder = data;
    auto trouble = handlerTrouble;
    server.serve("/launcher.json", [=](const fwtest::SeenRequest&, int) {
      for (int i = 0; i < 2000 && !*seen; ++i) {
        // A listing that fails (a process ending under it) is tried again;
        // what it said is kept for the test's message, since an exception
        // here would answer the launcher with a 500 at once.
        try {
          for (const std::string& name : threadNamesOf(program)) {
            if (name == "VM Thread") *seen = true;
          }
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(trouble->first);
          trouble->second = e.what();
        }
        if (!*seen) std::this_thread::sleep_for(10ms);
      }
      // Held a while longer, so that the machine is made and warmed up
      // while the manifest is still out.
      if (*seen) std::this_thread::sleep_for(1s);
      *marks = !marksLeft(folder).empty();
      return document.empty() ? fwtest::Reply::withStatus(500) : fwtest::Reply::text(document);
    });
  }
  std::string manifest(const std::string& app) {
    return "{\"osx\": {\"apphash\": \"" + app + "\"}, \"java\": {\"sha1\": \"" + jarHash + "\"}}";
  }
  static std::vector<std::string> marksLeft(const std::string& folder) {
    std::vector<std::string> found;
    for (const char* mark : {"static-ran.txt", "main-ran.txt", "agent-ran.txt"}) {
      if (fs::exists(folder + "/" + mark)) found.push_back(mark);
    }
    return found;
  }
  bool waitForUpdater() {
    for (int i = 0; i < 2000 && !fs::exists(root + "/updater-args.txt"); ++i) {
      std::this_thread::sleep_for(5ms);
    }
    return fs::exists(root + "/updater-args.txt");
  }
  // The position of line in the log, or -1.
  long positionOf(const Lines& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
  }

  std::shared_ptr<std::atomic<bool>> sawMachine = std::make_shared<std::atomic<bool>>(false);
  // The last exception the held manifest's handler caught, for messages.
  std::shared_ptr<std::pair<std::mutex, std::string>> handlerTrouble =
      std::make_shared<std::pair<std::mutex, std::string>>();
  std::string troubleText() {
    std::lock_guard<std::mutex> lock(handlerTrouble->first);
    return handlerTrouble->second;
  }
  std::shared_ptr<std::atomic<bool>> sawMarks = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(EarlyStartTest, CurrentOrMissingManifestRunsTheJarMadeWhileItTravelled) {
  const struct {
    const char* name;
    bool current;  // false: the server answers 500
    const char* decisionLine;
  } cases[] = {
      {"current manifest", true, "Native launcher is current"},
      {"no manifest", false, "Failed to download config file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& mark : marksLeft(data)) fs::remove(data + "/" + mark);
    *sawMachine = false;
    holdManifestUntilTheMachine(c.current ? manifest(appHash) : "");
    std::string url = server.url("/launcher.json");
    auto result = run({"--manifestUrl", url});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(*sawMachine) << "no virtual machine while the manifest was held " << troubleText();
    EXPECT_FALSE(*sawMarks) << "jar code ran before the decision";
    EXPECT_EQ(marksLeft(data), (Lines{"static-ran.txt", "main-ran.txt"}));
    EXPECT_EQ(fwtest::readFile(data + "/main-ran.txt"),
              "--manifestUrl\n" + url + "\n--nativeLauncherVersion\n300-dev");
    // The start's lines follow the decision's, in the order of a start
    // made after it.
    Lines lines = log();
    std::string classPath = "-Djava.class.path=" + data + "/launcher.jar";
    std::string decisionLine = c.decisionLine;
    if (!c.current) decisionLine += ": HTTP 500 Internal Server Error (" + url + ")";
    long decision = positionOf(lines, decisionLine);
    long running =
        positionOf(lines, std::string("Running java from: ./runtime/jre-x64/") + kRuntime);
    ASSERT_GE(decision, 0) << fwtest::readFile(data + "/nativelog.txt");
    ASSERT_EQ(running, decision + (c.current ? 2 : 1));
    ASSERT_GE(lines.size(), static_cast<size_t>(running + 7));
    EXPECT_EQ(Lines(lines.begin() + running + 1, lines.end()),
              (Lines{// Absolute: the start makes the data folder the current one.
                     "Java lib dir: -Djava.library.path=" + runtimeHome + "/lib",
                     "Java jar file: " + classPath, "Option string: " + classPath,
                     "Option string: " + classPath, "Option string: -XstartOnFirstThread",
                     "Java done!"}));
    EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/bin/java") & 0111u, 0111u);
  }
}

TEST_F(EarlyStartTest, UpdateHandsOverWithoutAnyJarCodeHavingRun) {
  holdManifestUntilTheMachine(manifest("0000000000000000000000000000000000000000"));
  auto result = run({"--manifestUrl", server.url("/launcher.json")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(*sawMachine) << "no virtual machine while the manifest was held";
  ASSERT_TRUE(waitForUpdater());
  EXPECT_EQ(marksLeft(data), Lines{});
  // The updater starts where it always did: in the application directory.
  EXPECT_EQ(fwtest::readFile(root + "/updater-cwd.txt"), bundle + "/Contents\n");
  Lines lines = log();
  EXPECT_EQ(lines.back(), "We need to update!");
  EXPECT_FALSE(logMentions("Java lib dir")) << fwtest::readFile(data + "/nativelog.txt");
  EXPECT_FALSE(logMentions("Running java from"));
  EXPECT_EQ(fwtest::permissionsOf(runtimeHome + "/bin/java"), 0644u);
}

// A machine that cannot be made is found out only when it is to run: the
// update still hands over; a current installation logs the failure and hands
// over to the updater to have the runtime installed again.
TEST_F(EarlyStartTest, MachineThatCannotBeMadeHandsOverForARepair) {
  fs::remove_all(runtimeHome);
  fwtest::makeRuntimeHome(runtimeHome, {.server = false});
  const struct {
    const char* name;
    bool update;
  } cases[] = {{"current", false}, {"update", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root + "/updater-args.txt");
    server.serve("/launcher.json",
                 fwtest::Reply::text(
                     manifest(c.update ? "0000000000000000000000000000000000000000" : appHash)));
    auto result = run({"--manifestUrl", server.url("/launcher.json")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(log().back(), "We need to update!");
    EXPECT_TRUE(waitForUpdater());
    if (!c.update) {
      EXPECT_TRUE(logMentions("JNI_CreateJavaVM failed: -1"));
      EXPECT_TRUE(logMentions("did not start (1 times in a row)"))
          << fwtest::readFile(data + "/nativelog.txt");
    }
    EXPECT_EQ(marksLeft(data), Lines{});
  }
}

// Options from the environment may load an agent from the jar while the
// machine is made; with them, the machine is made only once the jar is
// known to be current.
TEST_F(EarlyStartTest, EnvironmentOptionsWaitForTheDecision) {
  // The same jar as an agent, at a path without spaces (the options are
  // split at blanks); its marks go to the current directory, the data folder.
  fs::copy_file(fwtest::fixtureJar("marker"), root + "/agent.jar");
  const std::string agent = "-javaagent:" + root + "/agent.jar";
  const struct {
    const char* name;
    std::string variable;
    bool update;
    Lines marks;
  } cases[] = {
      {"tool options, update", "JAVA_TOOL_OPTIONS", true, {}},
      {"options, update", "_JAVA_OPTIONS", true, {}},
      {"tool options, current",
       "JAVA_TOOL_OPTIONS",
       false,
       {"static-ran.txt", "main-ran.txt", "agent-ran.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& mark : marksLeft(data)) fs::remove(data + "/" + mark);
    fs::remove(root + "/updater-args.txt");
    server.serve("/launcher.json",
                 fwtest::Reply::text(
                     manifest(c.update ? "0000000000000000000000000000000000000000" : appHash)));
    auto result = run({"--manifestUrl", server.url("/launcher.json")}, {{c.variable, agent}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (c.update) {
      EXPECT_TRUE(waitForUpdater());
    }
    EXPECT_EQ(marksLeft(data), c.marks) << result.err;
  }
}

}  // namespace

namespace {

// Offline, a server that is down and a certificate nobody trusts each say
// what went wrong, in the line support reads first; the game still starts.
TEST_F(LauncherTest, AMissingManifestNamesItsCauseInTheLog) {
  installRuntime();
  installJar();
  fwtest::TLSServer tls([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  struct Case {
    const char* name;
    std::string url;
    std::string cause;  // what follows "Failed to download config file: "
  } cases[] = {
      {"server down", unreachableUrl(), "connection refused"},
      {"offline", "http://nonexistent.invalid/launcher.json", "host name not resolved"},
      {"untrusted certificate", tls.url("/launcher.json"), "TLS certificate not trusted: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run({"--manifestUrl", c.url});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string line;
    for (const std::string& logged : log()) {
      if (logged.rfind("Failed to download config file", 0) == 0) line = logged;
    }
    const std::string start = "Failed to download config file: " + c.cause;
    EXPECT_EQ(line.substr(0, start.size()), start) << line;
    EXPECT_EQ(line.substr(line.size() - c.url.size() - 2), "(" + c.url + ")") << line;
    EXPECT_EQ(javaArgs().size(), 4u);
  }
}

}  // namespace

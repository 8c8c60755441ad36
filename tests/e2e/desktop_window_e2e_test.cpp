// The player's view of an update on a desktop: the updater's window on an X
// server of the test's own, read through the accessibility tree as a screen
// reader reads it, cancelled with the pointer, the keyboard and the window
// manager's request; the message box of a failed update; a run with nobody
// to see it; and the start with everything current, which loads no toolkit.
#include <json/json.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "E2eFixture.h"
#include "support/RefusedPort.h"
#include "support/WindowManagerClose.h"
#include "support/Xvfb.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kTitle = "Fernwatch updater";
const char* const kJarUpdateFailed =
    "Fernwatch could not be updated: the new game files could not be installed. The installed "
    "version will start instead.";

// One window as the accessibility tree shows it (tests/support/read_window.py).
struct Shown {
  std::string role, name;
  std::vector<std::string> texts;
  double progress = -1;
  struct Button {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool sensitive = false;
  };
  std::vector<Button> buttons;

  bool hasText(const std::string& part) const {
    for (const auto& t : texts)
      if (has(t, part)) return true;
    return false;
  }
  std::string allTexts() const {
    std::string all;
    for (const auto& t : texts) all += "[" + t + "]";
    return all;
  }
};

class DesktopWindowTest : public EndToEndTest {
 protected:
  void SetUp() override {
    // No silent skip: a desktop that cannot be had fails the test.
    ASSERT_EQ(desktop.failure(), "");
    EndToEndTest::SetUp();
    for (const auto& [name, value] : desktop.environment()) extraEnv[name] = value;
    // The choice is the updater's own: no window kind forced.
    extraEnv["FERNWATCH_WINDOW"] = "";
    // The desktop toolkit's own races, beside the virtual machine's.
    const std::string suppressions = root + "/tsan.supp";
    fwtest::writeFile(suppressions,
                      fwtest::readFile(fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp") +
                          fwtest::readFile(fwtest::sourceDir() + "/tests/e2e/desktop.tsan.supp"));
    extraEnv["TSAN_OPTIONS"] = "suppressions=" + suppressions;
    // GLib's slice allocator hands memory from thread to thread with locks
    // the thread sanitizer cannot see; with plain malloc it sees every
    // block's owner (see desktop.tsan.supp).
    extraEnv["G_SLICE"] = "always-malloc";
    fs::create_directories(artefacts());
  }
  void TearDown() override {
    killMentioning(root);
    if (mRun.joinable()) mRun.join();
  }

  static std::string artefacts() { return std::string(FERNWATCH_BUILD_DIR) + "/test-artefacts"; }
  std::string updaterProgram() const {
    return bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  }
  bool updaterRunning() const { return !processesMentioning(updaterProgram()).empty(); }

  fwtest::RunOptions onDesktop() const {
    fwtest::RunOptions options;
    options.env = desktop.environment();
    options.timeoutSeconds = 20;
    return options;
  }

  // The windows on the desktop now.
  std::vector<Shown> windows() {
    auto read = fwtest::run("/usr/bin/python3",
                            {"python3", fwtest::sourceDir() + "/tests/support/read_window.py"},
                            onDesktop());
    std::vector<Shown> shown;
    Json::Value list;
    if (read.exitCode != 0 || !Json::Reader().parse(read.out, list) || !list.isArray())
      return shown;
    for (const auto& w : list) {
      Shown one;
      one.role = w["role"].asString();
      one.name = w["name"].asString();
      for (const auto& t : w["texts"]) one.texts.push_back(t.asString());
      if (w["progress"].isNumeric()) one.progress = w["progress"].asDouble();
      for (const auto& b : w["buttons"]) {
        one.buttons.push_back({b["name"].asString(), b["x"].asInt(), b["y"].asInt(),
                               b["width"].asInt(), b["height"].asInt(), b["sensitive"].asBool()});
      }
      shown.push_back(one);
    }
    return shown;
  }
  std::optional<Shown> progressWindow() {
    for (const auto& w : windows())
      if (w.role == "frame" && w.name == kTitle) return w;
    return std::nullopt;
  }
  std::optional<Shown> alert() {
    for (const auto& w : windows())
      if (w.role == "alert") return w;
    return std::nullopt;
  }
  // Polls until found answers a window, for at most seconds.
  std::optional<Shown> waitFor(const std::function<std::optional<Shown>()>& found, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (auto w = found()) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  fwtest::RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return fwtest::run("/usr/bin/xdotool", all, onDesktop());
  }
  // The X window titled kTitle shown last ("" when none).
  std::string xWindow() {
    auto found = xdotool({"search", "--onlyvisible", "--name", kTitle});
    std::string ids = found.out;
    while (!ids.empty() && ids.back() == '\n') ids.pop_back();
    size_t last = ids.rfind('\n');
    return last == std::string::npos ? ids : ids.substr(last + 1);
  }

  // Starts the launcher on the test's desktop; the run goes on in the
  // background until finish().
  void startInBackground() {
    mRun = std::thread([this] { mResult = start(); });
  }
  ChainResult finish() {
    if (mRun.joinable()) mRun.join();
    expectNoSanitizerReport(mResult);
    return mResult;
  }
  static void expectNoSanitizerReport(const ChainResult& result) {
    for (const char* report :
         {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_FALSE(has(result.output, report)) << result.output;
  }

  // How long after from the update had stopped: its window gone (the
  // updater takes it down once the running step has ended), waiting at most
  // seconds; then the updater must end too (a sanitizer's exit may take a
  // while of its own).
  double secondsUntilTheUpdateStops(Clock::time_point from, int seconds) {
    auto deadline = from + std::chrono::seconds(seconds);
    while (!xWindow().empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double took = std::chrono::duration<double>(Clock::now() - from).count();
    while (updaterRunning() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(updaterRunning()) << "the updater still runs";
    return took;
  }

  // A fresh installation whose package trickles in: the update would take
  // minutes. The window must show it moving.
  Shown downloadingWindow() {
    server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
      if (reply.file.size() > 4 && reply.file.compare(reply.file.size() - 4, 4, ".zip") == 0)
        reply.bytesPerSecond = 200 * 1024;
    });
    startInBackground();
    auto downloading = waitFor(
        [&]() -> std::optional<Shown> {
          auto w = progressWindow();
          if (w && w->hasText("Downloading Fernwatch") && w->progress > 0) return w;
          return std::nullopt;
        },
        60);
    EXPECT_TRUE(downloading.has_value()) << "no window showing the download";
    return downloading.value_or(Shown{});
  }

  // After a cancel: nothing was installed and the bundle is as it was.
  void expectNothingInstalled(const std::string& launcherBefore) {
    ChainResult result = finish();
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_TRUE(installedRuntimes().empty());
    EXPECT_FALSE(has(result.output, sampleLine("r1"))) << result.output;
    EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(), launcherBefore);
    // What was received stays for the next start.
    bool partialKept = false;
    for (const auto& e : fs::directory_iterator(data))
      partialKept = partialKept || e.path().extension() == ".partial";
    EXPECT_TRUE(partialKept);
  }

  fwtest::Xvfb desktop;
  std::thread mRun;
  ChainResult mResult;
};

TEST_F(DesktopWindowTest, TheWindowFollowsTheDownloadAndItsCancelButtonStopsTheUpdate) {
  const std::string launcherBefore = File(bundle + "/Contents/MacOS/launcher").getSHA1();
  publishOrFail(ReleaseRecipe{});
  Shown first = downloadingWindow();
  ASSERT_FALSE(first.buttons.empty());
  // The bar and the sizes move on as the package arrives.
  auto later = waitFor(
      [&]() -> std::optional<Shown> {
        auto w = progressWindow();
        if (w && w->progress > first.progress && w->texts != first.texts) return w;
        return std::nullopt;
      },
      30);
  ASSERT_TRUE(later.has_value()) << "the window stood still at " << first.allTexts();
  EXPECT_TRUE(later->hasText(" MB of ")) << later->allTexts();
  std::string shot = artefacts() + "/updater-window.png";
  auto taken = fwtest::run("/usr/bin/import", {"import", "-window", xWindow(), shot}, onDesktop());
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  EXPECT_TRUE(fs::exists(shot));

  const Shown::Button& cancel = later->buttons.front();
  EXPECT_EQ(cancel.name, "Cancel");
  auto clickedAt = Clock::now();
  auto clicked = xdotool({"mousemove", std::to_string(cancel.x + cancel.width / 2),
                          std::to_string(cancel.y + cancel.height / 2), "click", "1"});
  ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
  double took = secondsUntilTheUpdateStops(clickedAt, 10);
  std::cout << "the update stopped " << took << " s after the click on Cancel" << std::endl;
  EXPECT_LT(took, 1.0);
  expectNothingInstalled(launcherBefore);
}

// With a complete installation, Cancel lets the player play the installed
// game at once; what was received stays for the next start.
TEST_F(DesktopWindowTest, CancelWithAGameInstalledStartsTheInstalledGame) {
  install(ReleaseRecipe{});
  publishPackageUpdate();
  const std::string launcherBefore = File(bundle + "/Contents/MacOS/launcher").getSHA1();
  Shown shown = downloadingWindow();
  ASSERT_FALSE(shown.buttons.empty());
  const Shown::Button& cancel = shown.buttons.front();
  ASSERT_EQ(cancel.name, "Cancel");
  auto clicked = xdotool({"mousemove", std::to_string(cancel.x + cancel.width / 2),
                          std::to_string(cancel.y + cancel.height / 2), "click", "1"});
  ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
  ChainResult result = finish();
  EXPECT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  EXPECT_EQ(File(bundle + "/Contents/MacOS/launcher").getSHA1(), launcherBefore);
  EXPECT_TRUE(fs::exists(data + "/tmpLauncher.tmp.partial"));
}

TEST_F(DesktopWindowTest, TheKeyboardTheWindowManagerAndCtrlCStopTheUpdateAsCancelDoes) {
  const std::string launcherBefore = File(bundle + "/Contents/MacOS/launcher").getSHA1();
  struct Row {
    const char* name;
    std::function<bool(const std::string& window)> close;
  };
  const std::vector<Row> rows = {
      {"Return on the focused Cancel button",
       [&](const std::string& window) {
         return xdotool({"windowfocus", "--sync", window, "key", "Return"}).exitCode == 0;
       }},
      {"the window manager's WM_DELETE_WINDOW",
       [&](const std::string& window) {
         return fwtest::askWindowToClose(desktop.display(), std::stoul(window));
       }},
      {"Ctrl-C in the terminal the updater was started from",
       [&](const std::string&) {
         auto updaters = processesMentioning(updaterProgram());
         return updaters.size() == 1 && kill(updaters.begin()->first, SIGINT) == 0;
       }},
  };
  publishOrFail(ReleaseRecipe{});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    downloadingWindow();
    std::string window = xWindow();
    ASSERT_FALSE(window.empty());
    auto closedAt = Clock::now();
    ASSERT_TRUE(row.close(window));
    double took = secondsUntilTheUpdateStops(closedAt, 10);
    std::cout << row.name << ": the update stopped after " << took << " s" << std::endl;
    EXPECT_LT(took, 1.0);
    expectNothingInstalled(launcherBefore);
    server.clearRequests();
  }
}

TEST_F(DesktopWindowTest, AFailedUpdateShowsItsMessageBoxAndReturnEndsTheRun) {
  install(ReleaseRecipe{});
  publishJarUpdate();
  fwtest::writeFile(releaseDir() + "/" + jarFile("r2"), "not the published jar");
  startInBackground();
  auto box = waitFor([&] { return alert(); }, 60);
  ASSERT_TRUE(box.has_value()) << "no message box";
  EXPECT_TRUE(box->hasText(kJarUpdateFailed)) << box->allTexts();
  ASSERT_EQ(box->buttons.size(), 1u);
  EXPECT_EQ(box->buttons.front().name, "OK");
  // The box waits for the player.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(alert().has_value());
  auto pressed = xdotool({"windowfocus", "--sync", xWindow(), "key", "Return"});
  ASSERT_EQ(pressed.exitCode, 0) << pressed.err;
  ChainResult result = finish();
  EXPECT_FALSE(result.timedOut) << result.output;
  // The installed game starts after it.
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_FALSE(alert().has_value());
}

TEST_F(DesktopWindowTest, WithNoDisplayAndNobodyReadingTheRunEndsOnItsOwn) {
  extraEnv["DISPLAY"] = "";
  // Standard output and error go nowhere, so the chain's end is seen from
  // its processes, not its output.
  wrapper = {"/bin/sh", "-c", "exec \"$@\" >/dev/null 2>&1", "sh"};
  // Ended: no process of the bundle for half a second (one process may
  // start the next just after it ended).
  auto endsOnItsOwn = [&] {
    auto deadline = Clock::now() + std::chrono::seconds(90);
    auto quietSince = Clock::now();
    while (Clock::now() < deadline) {
      if (!processesMentioning(bundle).empty()) quietSince = Clock::now();
      if (Clock::now() - quietSince > std::chrono::milliseconds(500)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // A first install: the updater shows its progress to nobody.
  publishOrFail(ReleaseRecipe{});
  ChainResult installed = start();
  EXPECT_EQ(installed.exitCode, 0);
  ASSERT_TRUE(endsOnItsOwn()) << "the update waits for somebody";
  std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_TRUE(has(updaterLog, "Progress window: none")) << updaterLog;
  EXPECT_FALSE(installedRuntimes().empty());
  // A failed update: its message box waits for nobody.
  publishJarUpdate();
  fwtest::writeFile(releaseDir() + "/" + jarFile("r2"), "not the published jar");
  ChainResult failed = start();
  EXPECT_EQ(failed.exitCode, 0);
  ASSERT_TRUE(endsOnItsOwn()) << "the failed update waits for somebody";
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  EXPECT_TRUE(windows().empty());
}

// The updater alone, its leaks checked (in the sanitizer build; elsewhere
// the check has nothing to read): its window, then, with no manifest to be
// had and nothing installed, its message box, dismissed with Return.
TEST_F(DesktopWindowTest, TheWindowAndTheMessageBoxLeaveNoLeakOfOurs) {
  fwtest::RunOptions options = onDesktop();
  options.env["HOME"] = home;
  options.env["ASAN_OPTIONS"] = "detect_leaks=1";
  options.env["LSAN_OPTIONS"] =
      "suppressions=" + fwtest::sourceDir() + "/tests/e2e/desktop.lsan.supp";
  options.env["TSAN_OPTIONS"] = extraEnv["TSAN_OPTIONS"];
  options.env["G_SLICE"] = extraEnv["G_SLICE"];
  options.timeoutSeconds = 60;
  fwtest::RunResult ran;
  std::thread updater([&] {
    ran = fwtest::run(updaterProgram(),
                      {updaterProgram(), "--nativePath", bundle, "--nativeStartupPath",
                       bundle + "/Contents", "--manifestUrl", fwtest::refusedURL("/launcher.json")},
                      options);
  });
  auto box = waitFor([&] { return alert(); }, 30);
  EXPECT_TRUE(box.has_value()) << "no message box";
  if (box) EXPECT_TRUE(box->hasText("Please try again later")) << box->allTexts();
  xdotool({"windowfocus", "--sync", xWindow(), "key", "Return"});
  updater.join();
  EXPECT_FALSE(ran.timedOut);
  for (const char* report : {"LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:"})
    EXPECT_FALSE(has(ran.err, report)) << ran.err;
}

TEST_F(DesktopWindowTest, TheWindowIsChosenByTheDisplayAndFernwatchWindow) {
  struct Row {
    const char* name;
    std::string display;
    const char* variable;
    const char* logged;
    bool linesInOutput;
  };
  const std::vector<Row> rows = {
      {"a display", desktop.display(), "", "Progress window: desktop\n", false},
      {"a display, terminal asked for", desktop.display(), "terminal",
       "Progress window: terminal\n", true},
      {"a display, none asked for", desktop.display(), "none", "Progress window: none\n", false},
      {"a display that does not open", ":9876", "",
       "Progress window: terminal (no desktop window: the display cannot be opened "
       "(DISPLAY=:9876))",
       true},
      {"desktop asked for without a display", "", "desktop",
       "Progress window: terminal (no desktop window: the display cannot be opened", true},
  };
  publishOrFail(ReleaseRecipe{});
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(makeInstallation(root + "/row" + std::to_string(++n)));
    extraEnv["DISPLAY"] = row.display;
    extraEnv["FERNWATCH_WINDOW"] = row.variable;
    ChainResult result = start();
    expectNoSanitizerReport(result);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
    std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
    EXPECT_TRUE(has(updaterLog, row.logged)) << updaterLog;
    EXPECT_EQ(has(result.output, "Downloading application"), row.linesInOutput) << result.output;
  }
}

TEST_F(DesktopWindowTest, TheStartWithEverythingCurrentOpensNoToolkitLibrary) {
  std::string trace = root + "/opens";
  auto opensOf = [&](const std::function<void()>& run) {
    fs::remove(trace);
    wrapper = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,open", "-o", trace};
    run();
    wrapper.clear();
    return fwtest::readFile(trace);
  };
  // The update shows its window: the toolkit is opened, and the trace sees it.
  std::string updating = opensOf([&] { install(ReleaseRecipe{}); });
  EXPECT_TRUE(has(updating, "libgtk-3.so.0")) << "the trace does not show the toolkit's open";
  ChainResult current;
  std::string starting = opensOf([&] { current = start(); });
  ASSERT_TRUE(has(current.output, sampleLine("r1"))) << current.output;
  expectNoSanitizerReport(current);
  EXPECT_FALSE(has(starting, "libgtk-3")) << "the current start opened the toolkit";
  EXPECT_FALSE(has(starting, "libgdk-3")) << "the current start opened the toolkit";
}

}  // namespace
}  // namespace e2e

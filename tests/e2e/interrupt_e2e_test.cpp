// Ctrl-C in the terminal a player started the launcher from, while the
// updater draws its progress there: the updater hears it, says it stops,
// ends, and gives the terminal back; the launcher ends after it.
//
// Test support: calls the operating system directly (a pseudo-terminal).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "E2eFixture.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A program started in a pseudo-terminal of its own, as a shell starts a
// job in the foreground: it leads the terminal's foreground process group.
class InTerminal {
 public:
  InTerminal(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
    mPid = forkpty(&mMaster, nullptr, nullptr, nullptr);
    if (mPid == 0) {
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~InTerminal() {
    if (mPid > 0 && !mEnded) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mMaster >= 0) close(mMaster);
  }
  bool started() const { return mPid > 0 && mMaster >= 0; }

  // Reads what the terminal shows until done() holds or seconds pass;
  // answers done().
  bool readUntil(const std::function<bool()>& done, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd p{mMaster, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        ssize_t n = read(mMaster, buffer, sizeof buffer);
        if (n > 0) mOutput.append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }
  // The user's Ctrl-C: the terminal sends SIGINT to its foreground group.
  void typeInterrupt() {
    char ctrlC = 3;
    ssize_t written = write(mMaster, &ctrlC, 1);
    (void)written;
  }
  bool ended() {
    if (mEnded) return true;
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) mEnded = true;
    return mEnded;
  }
  const std::string& output() const { return mOutput; }

 private:
  pid_t mPid = -1;
  int mMaster = -1;
  bool mEnded = false;
  std::string mOutput;
};

class InterruptTest : public EndToEndTest {
 protected:
  void TearDown() override { killMentioning(root); }
  // The bundle's launcher started in a terminal of its own, as a player
  // starts it from a shell.
  std::unique_ptr<InTerminal> startInTerminal() {
    std::string program = bundle + "/Contents/MacOS/launcher";
    return std::make_unique<InTerminal>(
        program, std::vector<std::string>{program, "--manifestUrl", manifestUrl()},
        std::map<std::string, std::string>{
            {"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"TERM", "xterm"}});
  }
  bool updaterRunning() { return !processesMentioning(updaterProgram()).empty(); }
  std::string updaterProgram() const {
    return bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  }
};

TEST_F(InterruptTest, CtrlCInTheTerminalStopsTheUpdaterAndGivesTheTerminalBack) {
  publishOrFail(ReleaseRecipe{});
  // The package trickles: the update would take minutes.
  server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
    if (reply.file.size() > 4 && reply.file.compare(reply.file.size() - 4, 4, ".zip") == 0)
      reply.bytesPerSecond = 100 * 1024;
  });
  std::unique_ptr<InTerminal> started = startInTerminal();
  InTerminal& terminal = *started;
  ASSERT_TRUE(terminal.started());
  // The updater draws its progress while the package arrives.
  ASSERT_TRUE(terminal.readUntil(
      [&] { return requestsFor(packageFile("r1")) > 0 && has(terminal.output(), "Downloading"); },
      60))
      << terminal.output();
  ASSERT_TRUE(updaterRunning());

  terminal.typeInterrupt();
  // The shell takes the terminal back when the launcher it started ends:
  // by then the updater must have ended too, or it draws over the prompt.
  EXPECT_TRUE(terminal.readUntil([&] { return terminal.ended(); }, 30))
      << "the launcher is still running:\n"
      << terminal.output();
  EXPECT_FALSE(updaterRunning()) << "the terminal went back to the shell while the updater ran";
  EXPECT_TRUE(terminal.readUntil([&] { return !updaterRunning(); }, 30))
      << "the updater did not stop:\n"
      << terminal.output();
  const std::string shown = terminal.output();
  EXPECT_TRUE(has(shown, "Stopping; press Ctrl-C again to quit at once")) << shown;
  // Nothing was installed.
  EXPECT_TRUE(installedRuntimes().empty());
  EXPECT_FALSE(has(shown, "Fernwatch sample launcher")) << shown;
}

// With a complete installation, the player who stops the update plays the
// installed game at once; the part of the package received is kept and the
// next start continues it.
TEST_F(InterruptTest, CtrlCDuringAnUpdateStartsTheInstalledGameAndKeepsThePartial) {
  install(ReleaseRecipe{});
  publishPackageUpdate();
  server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
    if (reply.file.size() > 4 && reply.file.compare(reply.file.size() - 4, 4, ".zip") == 0) {
      reply.ranges = true;
      reply.etag = "\"package\"";
      reply.bytesPerSecond = 100 * 1024;
    }
  });
  std::unique_ptr<InTerminal> started = startInTerminal();
  InTerminal& terminal = *started;
  ASSERT_TRUE(terminal.started());
  const std::string partial = data + "/tmpLauncher.tmp.partial";
  ASSERT_TRUE(terminal.readUntil(
      [&] {
        return has(terminal.output(), "Downloading") && fs::exists(partial) &&
               fs::file_size(partial) > 0;
      },
      60))
      << terminal.output();

  terminal.typeInterrupt();
  EXPECT_TRUE(terminal.readUntil([&] { return has(terminal.output(), sampleLine("r1")); }, 30))
      << "the installed game did not start:\n"
      << terminal.output();
  EXPECT_TRUE(terminal.readUntil([&] { return terminal.ended(); }, 30)) << terminal.output();
  EXPECT_TRUE(terminal.readUntil([&] { return !updaterRunning(); }, 30));
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  const std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_TRUE(has(updaterLog,
                  "The update is put off until the next start (the player "
                  "cancelled the download); starting the installed game"))
      << updaterLog;
  ASSERT_TRUE(fs::exists(partial));
  const std::uintmax_t kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);

  // The next start goes on from there.
  server.serveDirectory("/release", releaseDir(), [](fwtest::Reply& reply, int) {
    reply.ranges = true;
    reply.etag = "\"package\"";
  });
  server.clearRequests();
  auto next = start();
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{"17-e2e-next"});
  auto asked = server.requests("/release/" + packageFile("r2"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
}

}  // namespace
}  // namespace e2e

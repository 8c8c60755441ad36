#pragma once

// A desktop of the test's own: an X server in memory (Debian's xvfb) on a
// display number it picks itself among the free ones, and a session D-Bus
// (Debian's dbus) through which the accessibility bus (at-spi2-core) starts
// when a program asks for it, so that a test can read the windows it shows.
// Both stop when the object ends. Nothing is skipped when a part cannot be
// started: failure() says why and the test fails on it.
//
// Test support: calls the operating system directly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fwtest {

class Xvfb {
 public:
  Xvfb() {
    // The accessibility bus's socket goes to the runtime folder, one of
    // this desktop's own so that desktops of tests run at once stay apart.
    char folder[] = "/tmp/fwtest-desktop-XXXXXX";
    if (!mkdtemp(folder)) {
      mFailure = "no runtime folder for the desktop";
      return;
    }
    mRuntimeDir = folder;
    std::string number = startReporting("/usr/bin/Xvfb",
                                        {"Xvfb", "-displayfd", "@FD@", "-screen", "0",
                                         "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                        mServer);
    if (number.empty()) {
      mFailure = "Xvfb did not start (is Debian's xvfb installed? scripts/setup)";
      return;
    }
    mDisplay = ":" + number;
    std::string address = startReporting(
        "/usr/bin/dbus-daemon", {"dbus-daemon", "--session", "--nofork", "--print-address=@FD@"},
        mBus, {{"XDG_RUNTIME_DIR", mRuntimeDir}, {"DISPLAY", mDisplay}});
    if (address.empty()) {
      mFailure = "the session D-Bus did not start (Debian's dbus; scripts/setup)";
      return;
    }
    mBusAddress = address;
  }
  ~Xvfb() {
    stop(mBus);
    stop(mServer);
    if (!mRuntimeDir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(mRuntimeDir, ignored);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // "" when both run.
  const std::string& failure() const { return mFailure; }
  // ":N"
  const std::string& display() const { return mDisplay; }
  // What a program on this desktop needs in its environment.
  std::map<std::string, std::string> environment() const {
    return {{"DISPLAY", mDisplay},
            {"DBUS_SESSION_BUS_ADDRESS", mBusAddress},
            {"XDG_RUNTIME_DIR", mRuntimeDir}};
  }

 private:
  // Starts program with args ("@FD@" replaced by the descriptor it writes its
  // first line to), with env added to its environment, and answers that
  // line ("" when none came in 10 s).
  static std::string startReporting(const std::string& program, std::vector<std::string> args,
                                    pid_t& pid,
                                    const std::map<std::string, std::string>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    for (auto& a : args)
      if (a.find("@FD@") != std::string::npos) a.replace(a.find("@FD@"), 4, std::to_string(fds[1]));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only calls what takes no lock.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [k, v] : env) environment.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setpgid(0, 0);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid > 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) return "";
    return line.substr(0, line.find('\n'));
  }

  static void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }

  pid_t mServer = -1;
  pid_t mBus = -1;
  std::string mRuntimeDir;
  std::string mDisplay;
  std::string mBusAddress;
  std::string mFailure;
};

}  // namespace fwtest

// The system log stand-in: its lines reach the system logger's socket and
// never the terminal. The logger is a datagram socket at /dev/log in a
// private mount namespace of a child process, so the machine's own /dev is
// never touched.
#include "osx/SystemLog.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct Outcome {
  bool isolated = false;  // false: no private namespace (not privileged)
  std::string received;   // what the logger socket received
  std::string stderrText;
};

std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) out.append(buffer, size_t(n));
  return out;
}

// In a child: a private /dev with a logger socket, one NSLog line, then the
// received datagram written to resultFd ("!" first when isolation failed).
[[noreturn]] void logInPrivateDev(int resultFd, int stderrFd) {
  dup2(stderrFd, 2);
  auto fail = [&](const char* why) {
    std::string text = std::string("!") + why + ": " + std::strerror(errno);
    (void)!write(resultFd, text.data(), text.size());
    _exit(0);
  };
  if (unshare(CLONE_NEWNS) != 0) fail("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  if (mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) fail("tmpfs on /dev");
  int logger = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (bind(logger, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) fail("bind");
  timeval wait{10, 0};
  setsockopt(logger, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  osx::NSLog("Claimed it found a path: %s (%s) %d", "/a/b", "/a/b", 4096);
  char datagram[8192];
  ssize_t n = recv(logger, datagram, sizeof(datagram), 0);
  if (n > 0) (void)!write(resultFd, datagram, size_t(n));
  _exit(0);
}

Outcome logOnce() {
  int result[2], err[2];
  EXPECT_EQ(pipe(result), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    close(err[0]);
    logInPrivateDev(result[1], err[1]);
  }
  close(result[1]);
  close(err[1]);
  Outcome outcome;
  outcome.received = readAll(result[0]);
  outcome.stderrText = readAll(err[0]);
  close(result[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.isolated = outcome.received.empty() || outcome.received[0] != '!';
  return outcome;
}

TEST(SystemLogTest, LinesGoToTheSystemLoggerAndNotToTheTerminal) {
  Outcome outcome = logOnce();
  if (!outcome.isolated) GTEST_SKIP() << "no private mount namespace here: " << outcome.received;
  // "<13>" is facility user, level notice; the tag carries the process id.
  EXPECT_EQ(outcome.received.rfind("<13>", 0), 0u) << outcome.received;
  EXPECT_NE(outcome.received.find("fernwatch["), std::string::npos) << outcome.received;
  EXPECT_NE(outcome.received.find("Claimed it found a path: /a/b (/a/b) 4096"), std::string::npos)
      << outcome.received;
  EXPECT_EQ(outcome.stderrText, "");
}

}  // namespace

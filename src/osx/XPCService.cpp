/*
 * Forks a helper joined to this process by a socket pair, and provides the reading, writing and
 * waiting used on such a connection. The reader collects whatever arrives in a buffer and serves
 * both lines and counted pieces from it, so one reader must be kept for a connection: bytes it has
 * taken in are lost to any other.
 */
#include "osx/XPCService.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "osx/Spawn.h"

namespace osx {

namespace {

int milliseconds(XPCConnectionReader::Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A passed deadline gives 0, with which poll still reports data already waiting but does not
  // block.
  if (left.count() <= 0) return 0;
  return left.count() > INT32_MAX ? INT32_MAX : static_cast<int>(left.count());
}

// In the helper, before its service runs: the standard streams on
// /dev/null, every other descriptor but the connection closed (the
// connection keeps its number, so that nothing inherited is overwritten),
// the environment set. False when one of them failed.
bool prepareHelper(int connection, const std::vector<std::string>& environment) {
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  for (int stream = 0; stream <= 2; ++stream) {
    // The copies made by dup2 do not carry O_CLOEXEC, so the standard streams survive an exec in
    // the helper.
    if (dup2(null, stream) != stream) return false;
  }
  // With the connection at 5 this closes 3 to 4 and the next call 6 upwards. At 3 there is nothing
  // in between, and the range 3 to 2 would be invalid.
  if (connection > 3) close_range(3, static_cast<unsigned>(connection - 1), 0);
  close_range(static_cast<unsigned>(connection + 1), ~0U, 0);
  for (const std::string& text : environment) {
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    // Splits at the first '=', so "A=b=c" sets A to "b=c". An existing value is overwritten.
    setenv(text.substr(0, equals).c_str(), text.c_str() + equals + 1, 1);
  }
  return true;
}

}  // namespace

std::unique_ptr<XPCService> XPCService::launch(int (*service)(int connection),
                                               const std::vector<std::string>& environment) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  pid_t pid = fork();
  if (pid == 0) {
    // While the helper held a copy of this end, it would never see the connection close.
    close(ends[0]);
    _exit(prepareHelper(ends[1], environment) ? service(ends[1]) : 127);
  }
  // Closed here for the same reason: the end of the helper must show up as the end of the stream.
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<XPCService>(new XPCService(pid, ends[0]));
}

XPCService::~XPCService() {
  close(mConnection);
  reapInBackground(mPid);
}

bool XPCConnectionReader::fill(Deadline deadline) {
  char buffer[16384];
  for (;;) {
    pollfd p{mConnection, POLLIN, 0};
    int ready = poll(&p, 1, milliseconds(deadline));
    // An interrupted wait starts over with the time left until the deadline, so signals do not
    // lengthen it.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(mConnection, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    mBuffered.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

bool XPCConnectionReader::readLine(std::string& line, std::size_t limit, Deadline deadline) {
  for (;;) {
    std::size_t end = mBuffered.find('\n');
    // The '\n' itself counts towards limit: with limit 5, "abcd\n" passes and "abcde\n" fails.
    if (end != std::string::npos && end < limit) {
      line = mBuffered.substr(0, end);
      mBuffered.erase(0, end + 1);
      return true;
    }
    // On failure the buffered bytes stay where they are, and line is left untouched.
    if (end != std::string::npos || mBuffered.size() >= limit || !fill(deadline)) return false;
  }
}

bool XPCConnectionReader::readExactly(std::size_t count, std::string& out, Deadline deadline) {
  // Bytes that arrived together with an earlier line are used first; the connection is read only
  // when they do not suffice.
  while (mBuffered.size() < count) {
    if (!fill(deadline)) return false;
  }
  out.append(mBuffered, 0, count);
  mBuffered.erase(0, count);
  return true;
}

bool sendOnConnection(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the bytes, and the next round continues behind them.
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool waitForConnectionEvent(int connection, std::chrono::milliseconds timeout) {
  pollfd p{connection, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // poll reports a hang-up even though only POLLIN was asked for, so a closed connection counts as
  // an event too.
  return ready > 0;
}

void exitImmediately(int status) { _exit(status); }

}  // namespace osx

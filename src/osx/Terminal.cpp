/*
 * Draws text and a redrawable block of lines on a file descriptor, and turns SIGINT into calls of
 * a handler on an ordinary thread. The signal handler only puts a byte into the process-wide
 * gSignalPipe; the delivery thread polls that pipe together with the terminal's own stop pipe and
 * calls mHandler. setOnInterrupt starts the thread for the first handler and stops it when the
 * handler is emptied, as the destructor does.
 */
#include "osx/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace osx {

namespace {

// Written by the signal handler, read by the delivery thread. Made once and
// kept for the life of the process, so a late signal always finds it.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, so it keeps to write, which is async-signal-safe, and restores errno for
// the code it interrupted.
void onInterruptSignal(int) {
  int saved = errno;
  char byte = 1;
  ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool makePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  // With a full pipe the signal handler's write must fail at once, not block the interrupted
  // thread.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  return true;
}

void setInterruptAction(void (*action)(int)) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Terminal::Terminal(int fd) : mFd(fd) {}

Terminal::~Terminal() { setOnInterrupt(nullptr); }

bool Terminal::isTerminal() const { return isatty(mFd) == 1; }

int Terminal::width() const {
  struct winsize size {};
  if (ioctl(mFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void Terminal::write(const std::string& text) {
  fw::MutexLock hold(mWriteLock);
  writeAll(mFd, text);
}

void Terminal::redraw(const std::vector<std::string>& lines) {
  int columns = width();
  fw::MutexLock hold(mWriteLock);
  std::string out;
  if (mDrawnLines > 0) out += "\x1b[" + std::to_string(mDrawnLines) + "A";
  // Covers the old rows too, so a shorter block leaves no stale text: after 5 rows, 3 new lines
  // draw 3 rows and blank 2, and mDrawnLines stays 5.
  size_t count = std::max(lines.size(), mDrawnLines);
  for (size_t i = 0; i < count; ++i) {
    out += "\r\x1b[2K";
    if (i < lines.size()) out += fit(lines[i], columns);
    out += "\n";
  }
  mDrawnLines = count;
  writeAll(mFd, out);
}

void Terminal::releaseBlock() {
  fw::MutexLock hold(mWriteLock);
  mDrawnLines = 0;
}

std::string Terminal::fit(const std::string& line, int columns) const {
  // One column stays free so that a full line never wraps. Counts code
  // points, cutting only between UTF-8 sequences.
  size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a new code point.
    bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (starts && ++seen > room) return line.substr(0, i);
  }
  return line;
}

void Terminal::setOnInterrupt(std::function<void()> handler) {
  bool install = static_cast<bool>(handler);
  {
    fw::MutexLock hold(mHandlerLock);
    mHandler = std::move(handler);
  }
  if (install && !mDelivery.joinable()) startDelivery();
  if (!install && mDelivery.joinable()) stopDelivery();
}

void Terminal::startDelivery() {
  if (gSignalPipe[0] < 0 && !makePipe(gSignalPipe)) return;
  if (!makePipe(mStopPipe)) return;
  mDelivery = std::thread([this] { deliverInterrupts(); });
  setInterruptAction(onInterruptSignal);
}

void Terminal::stopDelivery() {
  // The order matters: new signals stop coming to the pipe first, then the stop byte wakes poll,
  // and the descriptors are closed only after the join, when the thread no longer uses them.
  setInterruptAction(SIG_DFL);
  char byte = 1;
  writeAll(mStopPipe[1], std::string(&byte, 1));
  mDelivery.join();
  close(mStopPipe[0]);
  close(mStopPipe[1]);
  mStopPipe[0] = mStopPipe[1] = -1;
}

void Terminal::deliverInterrupts() {
  while (true) {
    pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    char byte;
    if (read(gSignalPipe[0], &byte, 1) != 1) continue;
    std::function<void()> handler;
    {
      // Copies the handler so that it runs without the lock held.
      fw::MutexLock hold(mHandlerLock);
      handler = mHandler;
    }
    if (handler) handler();
  }
}

void Terminal::exitNow(int code) { std::_Exit(code); }

}  // namespace osx

#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sync/Mutex.h"

namespace osx {

// Stand-in for the terminal a text front end draws in: whether the output is
// a terminal, its width, plain writing, a block of lines redrawn in place,
// and the user's interrupt (Ctrl-C, SIGINT) delivered to a callback.
//
// The descriptor is borrowed (standard output by default) and must stay open
// while the terminal is used. write and redraw may be called from any thread;
// they are serialised by the terminal. Failures (a closed descriptor, a
// broken pipe) are ignored: the text is then lost.
//
// Interrupts: while a handler is installed, each SIGINT the process receives
// is passed to it on a thread of the terminal's own (never in signal
// context), one call after another. At most one Terminal in the process may
// have a handler installed at a time.
class Terminal {
 public:
  explicit Terminal(int fd = 1);
  // Removes the interrupt handler (restoring the default reaction: the
  // interrupt ends the process) and waits for the delivery thread.
  ~Terminal();

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when the descriptor refers to a terminal.
  bool isTerminal() const;
  // The terminal's columns; 80 when unknown or not a terminal.
  int width() const;

  // Writes text as it stands.
  void write(const std::string& text) EXCLUDES(mWriteLock);
  // On a terminal: replaces the block drawn by the previous redraw (the
  // lines directly above the cursor) with lines, each cut to the width so
  // that none wraps; the cursor ends below the block. The first redraw, and
  // the first after releaseBlock, draws below whatever is on screen.
  void redraw(const std::vector<std::string>& lines) EXCLUDES(mWriteLock);
  // Leaves the drawn block as it is; the next redraw starts a new one.
  void releaseBlock() EXCLUDES(mWriteLock);

  // Installs handler for interrupts (see above); an empty handler removes it.
  // Not to be called from inside the handler.
  void setOnInterrupt(std::function<void()> handler) EXCLUDES(mHandlerLock);

  // Ends the process at once with code; no destructors or exit handlers run.
  [[noreturn]] static void exitNow(int code);

 private:
  void startDelivery();
  void stopDelivery();
  void deliverInterrupts() EXCLUDES(mHandlerLock);
  std::string fit(const std::string& line, int columns) const;

  int mFd;
  fw::Mutex mWriteLock;
  size_t mDrawnLines GUARDED_BY(mWriteLock) = 0;
  fw::Mutex mHandlerLock;
  std::function<void()> mHandler GUARDED_BY(mHandlerLock);
  // Started and stopped by setOnInterrupt's caller; the pipe is read by the
  // delivery thread between its start and its join.
  std::thread mDelivery;
  int mStopPipe[2] = {-1, -1};
};

}  // namespace osx

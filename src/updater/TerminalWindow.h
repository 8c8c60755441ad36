#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sync/Mutex.h"
#include "tasks/Window.h"

namespace osx {
class Terminal;
}

// The updater's progress window, drawn in a terminal. On a terminal it keeps
// a block of three lines redrawn in place: the status line, the detail line
// and a progress bar, which shows the percentage or, in indeterminate mode, a
// marker that keeps moving while the window waits. Elsewhere (a pipe, a file)
// it writes plain lines: the status when it changes, and the percentage with
// the detail each time the progress reaches another tenth. Nothing appears
// before show().
//
// interrupt() is the user's Ctrl-C: the first asks to close the window (the
// installed close handler runs, see Window::requestClose), the second ends
// the program at once with exit code 130.
//
// The terminal is borrowed and must outlive the window. Every operation may
// be called from any thread; drawing is serialised. The destructor stops the
// thread that moves the indeterminate marker.
class TerminalWindow : public Window {
 public:
  TerminalWindow(Platform* platform, osx::Terminal& terminal);
  ~TerminalWindow() override;

  void setProgress(int percent) override EXCLUDES(mLock);
  void setStatusText(std::string text) override EXCLUDES(mLock);
  void setDetailText(std::string text) override EXCLUDES(mLock);
  void show() override EXCLUDES(mLock);
  void setIndeterminate(bool on) override EXCLUDES(mLock);

  // For the terminal's interrupt handler; see above.
  void interrupt() EXCLUDES(mLock);
  // Leaves what is drawn as it is, so that other output (a message box's
  // text) can follow it undisturbed: the marker stops, and the next change
  // draws a new block below that output.
  void stepAside() EXCLUDES(mLock);
  // Before the application starts again: on a terminal, erases the block
  // and leaves the cursor where it began, so the restarted program writes
  // in its place; in plain output, writes the progress still due. A later
  // change draws a new block.
  void clear() EXCLUDES(mLock);

 private:
  // Terminal: redraws the block. Plain: writes what became due.
  void draw() REQUIRES(mLock);
  void drawBlock() REQUIRES(mLock);
  void writeStatusIfChanged() REQUIRES(mLock);
  void writePendingProgress() REQUIRES(mLock);
  std::string bar() const REQUIRES(mLock);
  // Body of the marker thread (terminal only).
  void moveMarker() EXCLUDES(mLock);

  osx::Terminal& mTerminal;
  const bool mInteractive;
  fw::Mutex mLock;
  // Display state. The status line is the base's mText, which is touched
  // only with mLock held as well (the analysis cannot see a base's member).
  std::string mDetail GUARDED_BY(mLock);
  int mPercent GUARDED_BY(mLock) = 0;
  bool mIndeterminate GUARDED_BY(mLock) = false;
  bool mShown GUARDED_BY(mLock) = false;
  int mMarker GUARDED_BY(mLock) = 0;
  bool mAside GUARDED_BY(mLock) = false;
  // Plain output: what was last written.
  std::string mWrittenStatus GUARDED_BY(mLock);
  int mWrittenTenth GUARDED_BY(mLock) = -1;
  bool mPendingProgress GUARDED_BY(mLock) = false;
  std::atomic<int> mInterrupts{0};
  bool mStopping GUARDED_BY(mLock) = false;
  fw::CondVar mWake;
  std::thread mMarkerThread;
};

#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

  void setProgress(int percent) override;
  void setStatusText(std::string text) override;
  void setDetailText(std::string text) override;
  void show() override;
  void setIndeterminate(bool on) override;

  // For the terminal's interrupt handler; see above.
  void interrupt();
  // Leaves what is drawn as it is, so that other output (a message box's
  // text) can follow it undisturbed: the marker stops, and the next change
  // draws a new block below that output.
  void stepAside();
  // Before the application starts again: on a terminal, erases the block
  // and leaves the cursor where it began, so the restarted program writes
  // in its place; in plain output, writes the progress still due. A later
  // change draws a new block.
  void clear();

 private:
  // Terminal: redraws the block. Plain: writes what became due. mLock held.
  void draw();
  void drawBlock();
  void writeStatusIfChanged();
  void writePendingProgress();
  std::string bar() const;
  // Body of the marker thread (terminal only).
  void moveMarker();

  osx::Terminal& mTerminal;
  const bool mInteractive;
  std::mutex mLock;
  // Display state, guarded by mLock; the status line is the base's mText.
  std::string mDetail;
  int mPercent = 0;
  bool mIndeterminate = false;
  bool mShown = false;
  int mMarker = 0;
  bool mAside = false;
  // Plain output: what was last written.
  std::string mWrittenStatus;
  int mWrittenTenth = -1;
  bool mPendingProgress = false;
  std::atomic<int> mInterrupts{0};
  bool mStopping = false;
  std::condition_variable mWake;
  std::thread mMarkerThread;
};

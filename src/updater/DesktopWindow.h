#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "osx/DesktopToolkit.h"
#include "sync/Mutex.h"
#include "tasks/Window.h"
#include "updater/PlayerText.h"

// The updater's progress window on the desktop: a window titled "Fernwatch
// updater" with the status line, the detail line, a progress bar (the
// percentage, or moving while indeterminate) and a "Cancel" button. It is
// on screen from open() on, showing "Updating Fernwatch" until the tasks
// say more; show() has nothing left to do. The lines are the players'
// reading of the tasks' (PlayerText).
//
// "Cancel" and the window manager's close ask to close the window: the
// installed close handler runs on the toolkit's thread (Window::requestClose),
// as Ctrl-C does for the terminal window.
//
// Threads: every operation from any thread; a display call stores the new
// picture and returns (the toolkit's thread draws it, see DesktopProgress).
// close() and the destructor take the window off the screen; after them the
// close handler is never run by this window.
class DesktopWindow : public Window {
 public:
  static constexpr const char* kTitle = "Fernwatch updater";
  static constexpr const char* kFirstStatus = "Updating Fernwatch";

  // Null when the toolkit could not make the window.
  static std::unique_ptr<DesktopWindow> open(Platform* platform, osx::DesktopToolkit& toolkit);
  ~DesktopWindow() override;

  void setProgress(int percent) override EXCLUDES(mLock);
  void setStatusText(std::string text) override EXCLUDES(mLock);
  void setDetailText(std::string text) override EXCLUDES(mLock);
  void show() override {}
  void setIndeterminate(bool on) override EXCLUDES(mLock);

  // Before the application starts again: the window goes.
  void close();
  // Ctrl-C in the terminal the updater was started from: the first asks to
  // close the window (as Cancel does), the second ends the program at once
  // with exit code 130, as for the terminal window.
  void interrupt();

 private:
  explicit DesktopWindow(Platform* platform);
  void publish() REQUIRES(mLock);

  fw::Mutex mLock;
  osx::ProgressPicture mPicture GUARDED_BY(mLock);
  PlayerText mPlayerText GUARDED_BY(mLock);
  // Set once in open(), before any other thread sees the window.
  std::unique_ptr<osx::DesktopProgress> mProgress;
  std::atomic<int> mInterrupts{0};
};

#pragma once

#include <functional>
#include <string>

#include "install/Progress.h"
#include "sync/Mutex.h"

class Platform;

// The progress window the update tasks report to (and the installation,
// through install::Progress, which it implements): a main status line, a
// secondary detail line and a progress bar that is either determinate (a
// percentage) or indeterminate, plus one close handler that the running task
// installs. The caller of the update driver creates and owns the concrete
// window; it outlives the task run. The platform pointer is not owned.
//
// Threads: the display operations are called from the task runner's thread
// and, for the download's progress pair, from the HTTP transport's callback
// threads; a concrete window must accept calls from any thread and bring them
// to its user-interface thread itself, without waiting for that thread (it
// may be running a close handler that waits for the transfer to stop).
//
// Close handler: the concrete window calls requestClose() on its own thread
// when the user asks to close the window. setOnClose and requestClose share a
// lock, and requestClose holds it while the handler runs, so once
// setOnClose has returned the previous handler is not running and will never
// run again. A task whose handler refers to state that is about to end
// (a request, a flag) therefore installs an empty handler before that state
// goes; CloseHandlerScope does this. Handlers must be short (abort a request,
// set an atomic flag) and must not wait for the thread that calls setOnClose.
class Window : public install::Progress {
 public:
  explicit Window(Platform* platform);
  ~Window() override;

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Sets the bar to percent (0..100).
  void setProgress(int percent) override = 0;
  void setStatusText(std::string text) override = 0;
  // The empty string clears the line.
  void setDetailText(std::string text) override = 0;
  virtual void show() = 0;
  // True switches the bar to indeterminate mode, false back to percentages.
  // The base accepts the call and does nothing.
  void setIndeterminate(bool on) override;

  // Replaces the close handler; an empty function removes it. Any thread.
  void setOnClose(std::function<void()> handler);
  // Runs the installed close handler, if any, on the calling thread. For the
  // concrete window (and tests) when the user asks to close the window.
  void requestClose();

  Platform* getPlatform() const { return mPlatform; }

 private:
  // Recursive: a handler may replace itself (setOnClose on the thread that
  // runs it, inside requestClose).
  fw::RecursiveMutex mOnCloseLock;
  std::function<void()> mOnClose GUARDED_BY(mOnCloseLock);

 protected:
  // Kept for the concrete window; the base never reads or writes it.
  std::string mText;
  Platform* mPlatform;
};

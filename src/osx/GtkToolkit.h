#pragma once

// Inside src/osx only: the DesktopToolkit made of GTK 3 (see
// DesktopToolkit.h), and what its progress window needs of it.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "sync/Mutex.h"

#include "osx/DesktopToolkit.h"
#include "osx/GtkLibrary.h"

namespace osx {

class GtkToolkit : public DesktopToolkit {
 public:
  // The library is borrowed for the life of the process; its main loop runs
  // (or is about to run) on the toolkit's thread, which watches wakeFd's
  // other end and calls runPosted() when it can be read. wakeFd is owned.
  GtkToolkit(const GtkLibrary& gtk, int wakeFd) : mGtk(gtk), mWakeFd(wakeFd) {}

  // Runs work on the toolkit's thread soon, in the order posted; any
  // thread, never waits for the toolkit's thread. The work is handed over
  // through a queue of our own and the thread woken through a pipe: no
  // other thread calls into the toolkit or GLib at all, so that everything
  // the work refers to is published by our lock (GLib's own locks are
  // invisible to the thread sanitizer).
  void post(std::function<void()> work) EXCLUDES(mQueueLock);
  // On the toolkit's thread: runs what was posted.
  void runPosted() EXCLUDES(mQueueLock);
  const GtkLibrary& gtk() const { return mGtk; }

  std::unique_ptr<DesktopProgress> openProgress(const std::string& title,
                                                const ProgressPicture& picture,
                                                std::function<void()> onCancel) override;
  bool runMessageBox(const std::string& title, const std::string& text) override;

 private:
  const GtkLibrary& mGtk;
  const int mWakeFd;
  fw::Mutex mQueueLock;
  std::deque<std::function<void()>> mQueue GUARDED_BY(mQueueLock);
};

// Made in DesktopProgressGtk.cpp. Returns once the window is made and shown
// (or after two seconds when the toolkit's thread does not answer).
std::unique_ptr<DesktopProgress> openGtkProgress(GtkToolkit& toolkit, const std::string& title,
                                                 const ProgressPicture& picture,
                                                 std::function<void()> onCancel);

}  // namespace osx

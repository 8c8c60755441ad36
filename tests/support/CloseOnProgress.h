#pragma once

#include <chrono>
#include <thread>

#include "support/RecordingWindow.h"
#include "sync/Mutex.h"

namespace fwtest {

// The user closing the window, from a thread of its own, once it shows
// progress ("setProgress"), or giving up after 20 seconds without. Made
// before the tasks run, on a window not used yet (it sets the window's
// onCall); finish() (or the destructor) joins the thread and removes the
// hook. progressed() may be asked from any thread.
class CloseOnProgress {
 public:
  explicit CloseOnProgress(RecordingWindow& window) : mWindow(window) {
    window.onCall = [this](const RecordingWindow::Call& call) {
      if (call.name != "setProgress") return;
      fw::MutexLock hold(mMutex);
      mProgressed = true;
      mShown.notifyAll();
    };
    mUser = std::thread([this] {
      if (waitForProgress()) mWindow.close();
    });
  }
  ~CloseOnProgress() { finish(); }
  CloseOnProgress(const CloseOnProgress&) = delete;
  CloseOnProgress& operator=(const CloseOnProgress&) = delete;

  void finish() {
    if (mUser.joinable()) mUser.join();
    mWindow.onCall = nullptr;
  }
  bool progressed() {
    fw::MutexLock hold(mMutex);
    return mProgressed;
  }

 private:
  bool waitForProgress() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    fw::MutexLock hold(mMutex);
    while (!mProgressed) {
      if (mShown.waitUntil(mMutex, until) == std::cv_status::timeout) return mProgressed;
    }
    return true;
  }

  RecordingWindow& mWindow;
  fw::Mutex mMutex;
  fw::CondVar mShown;
  bool mProgressed GUARDED_BY(mMutex) = false;
  std::thread mUser;
};

}  // namespace fwtest

/*
 * Keeps one picture of the progress display under mLock and hands all of it to the toolkit after
 * each change, so a setter alters one field and the others keep their last value. Status and
 * detail lines pass through PlayerText on the way in. open() returns a window only once the
 * display exists, which publish() relies on.
 */
#include "updater/DesktopWindow.h"

#include <utility>

#include "osx/Terminal.h"

namespace {
const int kInterruptExitCode = 130;
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(Platform* platform,
                                                   osx::DesktopToolkit& toolkit) {
  std::unique_ptr<DesktopWindow> window(new DesktopWindow(platform));
  osx::ProgressPicture first;
  first.status = kFirstStatus;
  first.indeterminate = true;
  {
    fw::MutexLock hold(window->mLock);
    // Stored as well as shown, so that a first setProgress() still carries the opening status and
    // the indeterminate bar.
    window->mPicture = first;
  }
  DesktopWindow* self = window.get();
  window->mProgress = toolkit.openProgress(kTitle, first, [self] { self->requestClose(); });
  if (!window->mProgress) return nullptr;
  return window;
}

DesktopWindow::DesktopWindow(Platform* platform) : Window(platform) {}

DesktopWindow::~DesktopWindow() { close(); }

void DesktopWindow::close() {
  // mProgress is null when open() failed and the destructor runs on the half-made window.
  if (mProgress) mProgress->close();
}

void DesktopWindow::interrupt() {
  if (++mInterrupts > 1) osx::Terminal::exitNow(kInterruptExitCode);
  requestClose();
}

void DesktopWindow::setProgress(int percent) {
  fw::MutexLock hold(mLock);
  mPicture.percent = percent;
  publish();
}

void DesktopWindow::setStatusText(std::string text) {
  fw::MutexLock hold(mLock);
  mText = std::move(text);
  mPicture.status = mPlayerText.status(mText);
  publish();
}

void DesktopWindow::setDetailText(std::string text) {
  fw::MutexLock hold(mLock);
  mPicture.detail = mPlayerText.detail(text, PlayerText::Clock::now());
  publish();
}

void DesktopWindow::setIndeterminate(bool on) {
  fw::MutexLock hold(mLock);
  mPicture.indeterminate = on;
  publish();
}

void DesktopWindow::publish() { mProgress->show(mPicture); }

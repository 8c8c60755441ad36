/*
 * Stores percentage, status and detail under mLock and turns changes into output, in a form fixed
 * at construction by isTerminal(). On a terminal each setter redraws the whole block, and a second
 * thread, sharing the lock and the state, animates the indeterminate bar. In plain output
 * setProgress only marks a percentage as pending; the next call that draws, clear() or the
 * destructor writes it, with the detail current at that moment, unless indeterminate mode drops it
 * first.
 */
#include "updater/TerminalWindow.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "osx/Terminal.h"

namespace {

const int kInterruptExitCode = 130;
const auto kMarkerStep = std::chrono::milliseconds(150);
// The lines drawBlock draws: the status line, the detail line and the bar.
const int kBlockLines = 3;

}  // namespace

TerminalWindow::TerminalWindow(Platform* platform, osx::Terminal& terminal)
    : Window(platform), mTerminal(terminal), mInteractive(terminal.isTerminal()) {
  // Started in the body, when all members exist, because the thread takes mLock at once.
  if (mInteractive) mMarkerThread = std::thread([this] { moveMarker(); });
}

TerminalWindow::~TerminalWindow() {
  {
    fw::MutexLock hold(mLock);
    mStopping = true;
    if (!mInteractive) writePendingProgress();
  }
  mWake.notifyAll();
  // Joined with mLock released, since the marker thread must take the lock again to see mStopping
  // and leave.
  if (mMarkerThread.joinable()) mMarkerThread.join();
}

void TerminalWindow::setProgress(int percent) {
  fw::MutexLock hold(mLock);
  mPercent = std::clamp(percent, 0, 100);
  if (!mInteractive && !mIndeterminate && mPercent / 10 != mWrittenTenth) {
    mWrittenTenth = mPercent / 10;
    mPendingProgress = true;
  }
  if (mInteractive) draw();
}

void TerminalWindow::setStatusText(std::string text) {
  fw::MutexLock hold(mLock);
  mText = std::move(text);
  draw();
}

void TerminalWindow::setDetailText(std::string text) {
  fw::MutexLock hold(mLock);
  mDetail = std::move(text);
  draw();
}

void TerminalWindow::show() {
  fw::MutexLock hold(mLock);
  mShown = true;
  draw();
}

void TerminalWindow::setIndeterminate(bool on) {
  fw::MutexLock hold(mLock);
  mIndeterminate = on;
  if (on) mPendingProgress = false;
  draw();
}

void TerminalWindow::interrupt() {
  // Counted without taking mLock, so a second Ctrl-C ends the program even while another thread
  // holds the lock.
  if (++mInterrupts > 1) osx::Terminal::exitNow(kInterruptExitCode);
  stepAside();
  mTerminal.write("Stopping; press Ctrl-C again to quit at once\n");
  requestClose();
}

void TerminalWindow::stepAside() {
  fw::MutexLock hold(mLock);
  mAside = true;
  mTerminal.releaseBlock();
}

void TerminalWindow::clear() {
  fw::MutexLock hold(mLock);
  if (!mInteractive) {
    writePendingProgress();
    return;
  }
  if (!mShown || mAside) return;
  mAside = true;
  mTerminal.redraw({});
  mTerminal.write("\x1b[" + std::to_string(kBlockLines) + "A");
  mTerminal.releaseBlock();
}

void TerminalWindow::draw() {
  if (!mShown) return;
  mAside = false;
  if (mInteractive) {
    drawBlock();
  } else {
    writePendingProgress();
    writeStatusIfChanged();
  }
}

void TerminalWindow::drawBlock() { mTerminal.redraw({mText, mDetail, bar()}); }

void TerminalWindow::writeStatusIfChanged() {
  if (mText.empty() || mText == mWrittenStatus) return;
  mWrittenStatus = mText;
  // No tenth equals -1, so the next percentage is due again under the new status, even an
  // unchanged one.
  mWrittenTenth = -1;
  mTerminal.write(mText + "\n");
}

void TerminalWindow::writePendingProgress() {
  if (!mPendingProgress || !mShown) return;
  mPendingProgress = false;
  std::string line = "  " + std::to_string(mPercent) + "%";
  if (!mDetail.empty()) line += "  " + mDetail;
  mTerminal.write(line + "\n");
}

std::string TerminalWindow::bar() const {
  // Brackets, space and "100%" take 7 columns, and 8 leaves one spare: a width of 40 gives 32
  // cells, a width of 80 is capped at 50.
  int inner = std::clamp(mTerminal.width() - 8, 10, 50);
  std::string cells(static_cast<size_t>(inner), ' ');
  if (mIndeterminate) {
    int span = inner - 3;
    int pos = mMarker % (2 * span);
    // Folds the second half of the cycle back, so the marker bounces: with 50 cells span is 47,
    // and step 50 gives 94 - 50 = 44.
    if (pos > span) pos = 2 * span - pos;
    cells.replace(static_cast<size_t>(pos), 3, "<=>");
    return "[" + cells + "]  ...";
  }
  int filled = mPercent * inner / 100;
  std::fill_n(cells.begin(), filled, '#');
  return "[" + cells + "] " + std::to_string(mPercent) + "%";
}

void TerminalWindow::moveMarker() {
  fw::MutexLock hold(mLock);
  while (!mStopping) {
    auto next = std::chrono::steady_clock::now() + kMarkerStep;
    // A wake-up before the deadline only rechecks mStopping, so early or spurious ones do not
    // speed up the marker.
    while (!mStopping && mWake.waitUntil(mLock, next) == std::cv_status::no_timeout) {
    }
    if (mStopping) return;
    if (!mShown || !mIndeterminate || mAside) continue;
    ++mMarker;
    drawBlock();
  }
}

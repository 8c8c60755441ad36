/*
 * Thins out a stream of byte counts and formats those that pass for the window. report() first
 * decides whether the count is the whole, then lets claimUpdate() pick the one caller that may
 * draw, and only that caller computes the percentage and text. The two atomics carry the whole
 * shared state, so no lock is held while the window is called.
 */
#include "tasks/DownloadProgress.h"

#include <algorithm>

#include "files/Megabytes.h"
#include "tasks/Window.h"

namespace {
constexpr int64_t kIntervalMs = 100;
}

DownloadProgress::DownloadProgress(Window& window) : DownloadProgress(window, Clock::now()) {}

DownloadProgress::DownloadProgress(Window& window, Clock::time_point begin)
    : mWindow(window), mLastUpdate(begin.time_since_epoch().count()) {}

void DownloadProgress::report(uint64_t received, uint64_t total, Clock::time_point now) {
  const bool complete = total != kUnknownTotal && total > 0 && received >= total;
  if (!claimUpdate(now, complete)) return;
  mWindow.setProgress(percent(received, total));
  mWindow.setDetailText(detailText(received, total));
}

bool DownloadProgress::claimUpdate(Clock::time_point now, bool complete) {
  // The first report of the whole is always shown, so that the last
  // update never leaves an earlier count beside a full bar; a report
  // short of it (a new attempt) lets the next one through again.
  if (!complete) {
    mCompleteShown.store(false, std::memory_order_relaxed);
  } else if (!mCompleteShown.exchange(true, std::memory_order_relaxed)) {
    // Restarts the interval too, so a report right after the whole is held back.
    mLastUpdate.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    return true;
  }
  Clock::rep last = mLastUpdate.load(std::memory_order_relaxed);
  auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
      now - Clock::time_point(Clock::duration(last)));
  // The cast drops fractions: 100.9 ms counts as 100 and is not yet due.
  if (passed.count() <= kIntervalMs) return false;
  // Threads that loaded the same last value compete here; the first exchange changes it, so the
  // others fail and draw nothing.
  return mLastUpdate.compare_exchange_strong(last, now.time_since_epoch().count(),
                                             std::memory_order_relaxed);
}

int DownloadProgress::percent(uint64_t received, uint64_t total) {
  if (total == 0 || total == kUnknownTotal) return 0;
  double value = static_cast<double>(received) / static_cast<double>(total) * 100;
  // Capped before the cast, so 150 of 100 bytes gives 100; 2 of 3 gives 66.
  return static_cast<int>(std::min(value, 100.0));
}

std::string DownloadProgress::detailText(uint64_t received, uint64_t total) {
  if (total == kUnknownTotal) return megabytesText(received);
  std::string text = megabytesNumber(received);
  text += " / ";
  text += megabytesText(total);
  return text;
}

/*
 * Works out how long a download rests between attempts and puts its thread to sleep for that time
 * on a condition variable. Nothing clears mInterrupted, so after one interrupt() each later wait()
 * on the same object returns false without sleeping.
 */
#include "tasks/DownloadPause.h"

#include <algorithm>
#include <random>

namespace {

// Whole seconds, or -1 when the value is not a plain number.
long long seconds(const std::string& value) {
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  // Nine digits at most, so stoll cannot go out of range here, nor the later multiplication by
  // 1000.
  return std::stoll(value);
}

}  // namespace

DownloadPause::Duration DownloadPause::delayBefore(int attempt, int code,
                                                   const std::string& retryAfter, double jitter) {
  long long base = kFirstDelay.count();
  // Attempt 6 doubles 200 five times to 6400, then is cut to 5000; stopping there keeps large
  // attempt numbers from overflowing.
  for (int i = 1; i < attempt && base < kLongestBackoff.count(); ++i) base *= 2;
  base = std::min<long long>(base, kLongestBackoff.count());
  Duration delay(static_cast<long long>(static_cast<double>(base) * (0.5 + jitter)));
  if (code == 429 || code == 503) {
    long long asked = seconds(retryAfter);
    if (asked >= 0) delay = std::max(delay, std::min(Duration(asked * 1000), kLongestRetryAfter));
  }
  return delay;
}

double DownloadPause::randomJitter() {
  std::random_device device;
  return std::uniform_real_distribution<double>(0.0, 1.0)(device);
}

bool DownloadPause::wait(Duration duration) {
  // One fixed deadline, so a spurious wake-up does not lengthen the pause.
  auto until = std::chrono::steady_clock::now() + duration;
  fw::MutexLock lock(mLock);
  while (!mInterrupted && std::chrono::steady_clock::now() < until) mWake.waitUntil(mLock, until);
  return !mInterrupted;
}

void DownloadPause::interrupt() {
  {
    fw::MutexLock lock(mLock);
    // Set under the lock, or a waiter between its check and its sleep could miss the wake-up.
    mInterrupted = true;
  }
  mWake.notifyAll();
}

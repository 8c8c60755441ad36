/*
 * Works out how long to pause before the next attempt and carries the pause out as a wait that can
 * be cut short. The calculation is static and takes its jitter and receive time as arguments, so
 * equal inputs give equal delays. Only wait() and interrupt() share state, one flag under a lock.
 */
#include "download/DownloadPause.h"

#include <algorithm>
#include <optional>
#include <random>

#include "http/HTTPDate.h"

namespace download {

namespace {

// Whole seconds, or -1 when the value is not a plain number.
long long seconds(const std::string& value) {
  // Nine digits at most, so std::stoll cannot overflow and throw.
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoll(value);
}

}  // namespace

long long DownloadPause::askedSeconds(const Answer& answer) {
  long long asked = seconds(answer.retryAfter);
  if (asked >= 0) return asked;
  std::optional<long long> until = HTTPDate::parse(answer.retryAfter);
  if (!until) return -1;
  std::optional<long long> now = HTTPDate::parse(answer.date);
  if (!now) {
    now = std::chrono::duration_cast<std::chrono::seconds>(answer.received.time_since_epoch())
              .count();
  }
  return std::max<long long>(*until - *now, 0);
}

// For attempt 3 the base doubles twice, 200 to 800 ms, and jitter 0.25 scales it by 0.75 to 600
// ms. Attempt 6 would reach 6400 and is cut to 5000 before the jitter applies.
DownloadPause::Duration DownloadPause::delayBefore(int attempt, const Answer& answer,
                                                   double jitter) {
  long long base = kFirstDelay.count();
  for (int i = 1; i < attempt && base < kLongestBackoff.count(); ++i) base *= 2;
  base = std::min<long long>(base, kLongestBackoff.count());
  Duration delay(static_cast<long long>(static_cast<double>(base) * (0.5 + jitter)));
  if (answer.code == 429 || answer.code == 503) {
    long long asked = askedSeconds(answer);
    if (asked >= 0) {
      Duration longest = kLongestRetryAfter;
      // Compared in seconds before multiplying, so a date far ahead cannot overflow: 120 asked
      // becomes 30000 ms.
      Duration wanted = asked > longest.count() / 1000 ? longest : Duration(asked * 1000);
      delay = std::max(delay, wanted);
    }
  }
  return delay;
}

double DownloadPause::randomJitter() {
  std::random_device device;
  return std::uniform_real_distribution<double>(0.0, 1.0)(device);
}

// The loop checks the flag and the clock again after each wake-up, since a condition variable may
// wake without cause. The flag is not cleared here, so once interrupted, later waits end at once
// too.
bool DownloadPause::wait(Duration duration) {
  auto until = std::chrono::steady_clock::now() + duration;
  fw::MutexLock lock(mLock);
  while (!mInterrupted && std::chrono::steady_clock::now() < until) mWake.waitUntil(mLock, until);
  return !mInterrupted;
}

void DownloadPause::interrupt() {
  {
    fw::MutexLock lock(mLock);
    mInterrupted = true;
  }
  mWake.notifyAll();
}

}  // namespace download

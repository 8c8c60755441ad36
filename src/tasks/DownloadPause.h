#pragma once

#include <chrono>
#include <string>

#include "sync/Mutex.h"

// The pause of a download between two attempts: how long it is, and a wait
// that the user's closing of the window cuts short.
//
// The length: an exponential back-off from kFirstDelay (doubling, at most
// kLongestBackoff) scaled by a jitter factor within [0.5, 1.5), so that many
// installations cut by the same fault do not come back in step; after an
// answer 429 or 503 with "Retry-After: SECONDS", that many seconds (at most
// kLongestRetryAfter) when longer. A Retry-After in the date form is not
// read; the back-off applies.
//
// Threads: wait() on the download's thread, interrupt() from any thread
// (the window's close handler); an interrupt before the wait makes it end
// at once.
class DownloadPause {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kFirstDelay{200};
  static constexpr Duration kLongestBackoff{5000};
  static constexpr Duration kLongestRetryAfter{30000};

  // The pause before attempt number `attempt` (1 for the second attempt),
  // after an answer with HTTP code `code` (0: none) and Retry-After value
  // retryAfter ("" when absent); jitter within [0, 1).
  static Duration delayBefore(int attempt, int code, const std::string& retryAfter, double jitter);
  // A jitter value from the system's random source.
  static double randomJitter();

  // Waits for the duration; false when interrupted.
  bool wait(Duration duration) EXCLUDES(mLock);
  void interrupt() EXCLUDES(mLock);

 private:
  fw::Mutex mLock;
  fw::CondVar mWake;
  bool mInterrupted GUARDED_BY(mLock) = false;
};

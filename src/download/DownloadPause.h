#pragma once

#include <chrono>
#include <string>

#include "sync/Mutex.h"

namespace download {

// The pause of a download between two attempts: how long it is, and a wait
// that the user's closing of the window cuts short.
//
// The length: an exponential back-off from kFirstDelay (doubling, at most
// kLongestBackoff) scaled by a jitter factor within [0.5, 1.5), so that many
// installations cut by the same fault do not come back in step; after an
// answer 429 or 503 with Retry-After, the wait it asks for (at most
// kLongestRetryAfter) when longer. Retry-After gives seconds or an HTTP-date;
// a date is read against the answer's own Date field when that is readable
// (the server's clock, so that a wrong clock here does not matter), else
// against the time now; a date already past asks for no wait. An unreadable
// value is ignored: the back-off applies.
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

  // What an answer said: its HTTP code (0: none), its Retry-After and Date
  // values ("" when absent) and when it was received.
  struct Answer {
    int code = 0;
    std::string retryAfter;
    std::string date;
    std::chrono::system_clock::time_point received;
  };

  // The pause before attempt number `attempt` (1 for the second attempt),
  // after the answer; jitter within [0, 1).
  static Duration delayBefore(int attempt, const Answer& answer, double jitter);
  // The whole seconds an answer's Retry-After asks to wait, or -1 when it
  // has none that can be read.
  static long long askedSeconds(const Answer& answer);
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

}  // namespace download

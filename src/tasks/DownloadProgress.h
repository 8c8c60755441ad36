#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class Window;

// Turns the transport's progress reports of one download attempt into
// window updates: at most one update per 100 ms, strictly more than 100 ms
// (in whole milliseconds, wall clock) after the previous one or after the
// attempt began, but for the first report of the whole (a known total all
// received), which is always shown, so that the window never ends on an
// earlier count. An update is setProgress with the percentage received,
// then setDetailText with "%.2f / %.2f MB" (decimal megabytes). When the
// total is unknown (kUnknownTotal: no length announced, or a body decoded
// on the way) the text is the bytes so far alone, "%.2f MB", and the
// percentage 0: no total is invented.
//
// Threads: report() may be called from any thread, also from several at
// once; of reports that fall due together only one updates the window. A
// report that is not due costs one clock read and one atomic load. The
// window must outlive the object.
class DownloadProgress {
 public:
  using Clock = std::chrono::system_clock;
  // The total the transport reports when it knows none (-1 as unsigned).
  static constexpr uint64_t kUnknownTotal = UINT64_MAX;

  // The attempt begins now.
  explicit DownloadProgress(Window& window);
  DownloadProgress(Window& window, Clock::time_point begin);

  void operator()(uint64_t received, uint64_t total) { report(received, total, Clock::now()); }
  void report(uint64_t received, uint64_t total, Clock::time_point now);

  // received / total * 100, truncated and kept within 0..100; 0 for a total
  // of 0 or an unknown one.
  static int percent(uint64_t received, uint64_t total);
  // "%.2f / %.2f MB" of received and total in units of 1,000,000 bytes;
  // "%.2f MB" of received when the total is unknown.
  static std::string detailText(uint64_t received, uint64_t total);

 private:
  bool claimUpdate(Clock::time_point now, bool complete);

  Window& mWindow;
  std::atomic<Clock::rep> mLastUpdate;
  std::atomic<bool> mCompleteShown{false};
};

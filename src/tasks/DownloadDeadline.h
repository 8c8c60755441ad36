#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "download/DownloadLimits.h"

class Window;

// Whether one download attempt can end in reasonable time. Once the attempt
// has run for the estimate delay, every progress report estimates the time
// left from the attempt's own rate so far (the bytes it received, less what
// a kept partial already held, over the time since it began); the window's
// status line then reads "<display text> (about 3 h 20 min left)", changed
// only when the text changes. When the estimate exceeds the bound and the
// download may be put off (a complete installation can start in its place),
// the attempt is to end at once, keeping its partial for the next start:
// observe() answers true once, and putOff() and cause() say so afterwards.
// Without putting off, a download keeps going and only shows the estimate.
//
// The estimate needs a size: the one the server announced, else the one the
// manifest gave; without either nothing is estimated.
//
// The transfer cannot be aborted from within its own progress report (the
// transport would wait for itself): the caller hands observe()'s true to a
// TransferStop, which aborts it on a thread of its own.
//
// Threads: made on the attempt's thread before the request is sent;
// observe() from the transport's thread that reports progress (one at a
// time); putOff() and cause() on the attempt's thread once the request has
// returned. The window must outlive the object. Never throws.
class DownloadDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  using Limits = download::DownloadLimits;

  // The attempt begins at begin with kept bytes of the file already on
  // disk; expectedSize is the manifest's size of the file (0: none).
  DownloadDeadline(Limits limits, bool mayPutOff, Window& window, std::string displayText,
                   uint64_t kept, uint64_t expectedSize, Clock::time_point begin);

  // The file has received bytes (kept ones included) of total (UINT64_MAX:
  // not announced). True when the attempt is to be put off now.
  bool observe(uint64_t received, uint64_t total, Clock::time_point now);

  bool putOff() const { return mPutOff.load(); }
  // "the download would take about 3 h 20 min more (1.20 of 93.65 MB in
  // 20 s)", once put off.
  const std::string& cause() const { return mCause; }

  // The estimate in words: "about 3 h 20 min", "about 12 min", "less than a
  // minute", "more than 100 h".
  static std::string durationText(std::chrono::seconds left);

 private:
  const Limits mLimits;
  const bool mMayPutOff;
  Window& mWindow;
  const std::string mDisplayText;
  const uint64_t mKept;
  const uint64_t mExpectedSize;
  const Clock::time_point mBegin;
  std::string mShown;
  std::string mCause;
  std::atomic<bool> mPutOff{false};
};

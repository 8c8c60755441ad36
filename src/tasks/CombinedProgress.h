#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sync/Mutex.h"
#include "tasks/DownloadProgress.h"

class Window;

// The progress of several downloads at once shown as one: the window's bar
// and detail line ("%.2f / %.2f MB", as DownloadProgress, at most every
// 100 ms) show the bytes of all of them together against the sum of their
// sizes; while any size is not yet known (or never announced) the detail is
// the bytes so far alone. When every byte of every size has arrived the
// window shows it, however soon after the previous update. Threads:
// report() from any thread, several at once; the window is called from
// within report(), one call at a time. The window must outlive the object.
class CombinedProgress {
 public:
  CombinedProgress(Window& window, std::size_t parts);

  // Download number part (below parts) has received bytes of total
  // (DownloadProgress::kUnknownTotal when not known).
  void report(std::size_t part, uint64_t received, uint64_t total) EXCLUDES(mLock);

 private:
  fw::Mutex mLock;
  std::vector<uint64_t> mReceived GUARDED_BY(mLock);
  std::vector<uint64_t> mTotal GUARDED_BY(mLock);
  DownloadProgress mProgress;
};

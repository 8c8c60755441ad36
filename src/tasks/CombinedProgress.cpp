#include "tasks/CombinedProgress.h"

CombinedProgress::CombinedProgress(Window& window, std::size_t parts)
    : mReceived(parts, 0), mTotal(parts, DownloadProgress::kUnknownTotal), mProgress(window) {}

// The window is updated with the lock held, so that the sums reach it in
// the order they were made: a report overtaken on its way by the last one
// would otherwise leave an earlier count on the window.
void CombinedProgress::report(std::size_t part, uint64_t received, uint64_t total) {
  uint64_t allReceived = 0;
  uint64_t allTotal = 0;
  fw::MutexLock lock(mLock);
  mReceived[part] = received;
  mTotal[part] = total;
  for (std::size_t i = 0; i < mReceived.size(); ++i) {
    allReceived += mReceived[i];
    if (mTotal[i] == DownloadProgress::kUnknownTotal) allTotal = DownloadProgress::kUnknownTotal;
    if (allTotal != DownloadProgress::kUnknownTotal) allTotal += mTotal[i];
  }
  mProgress(allReceived, allTotal);
}

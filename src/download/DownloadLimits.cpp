#include "download/DownloadLimits.h"

#include <string>

#include "osx/ProcessInfo.h"

namespace download {
namespace {

// The whole seconds of an environment variable made only of digits (at
// most six of them); fallback otherwise.
std::chrono::seconds secondsFrom(const char* name, std::chrono::seconds fallback) {
  bool found = false;
  std::string text = osx::ProcessInfo::environmentValue(name, found);
  if (!found || text.empty() || text.size() > 6) return fallback;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return std::chrono::seconds(value);
}

}  // namespace

DownloadLimits DownloadLimits::fromEnvironment() {
  DownloadLimits limits;
  limits.estimateAfter = secondsFrom("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER", limits.estimateAfter);
  limits.bound = secondsFrom("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND", limits.bound);
  return limits;
}

}  // namespace download

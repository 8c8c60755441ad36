#pragma once

#include <chrono>

namespace download {

// How long a download runs before its time left is estimated, and the
// estimate beyond which a download that may be put off is put off. A value.
struct DownloadLimits {
  std::chrono::seconds estimateAfter{20};
  std::chrono::seconds bound{600};

  // The defaults, or for tests the whole seconds of
  // FERNWATCH_DOWNLOAD_ESTIMATE_AFTER and FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND
  // when set to a number (anything else keeps the default).
  static DownloadLimits fromEnvironment();
};

}  // namespace download

/*
 * Turns progress reports into a time-left text and a single decision to stop. Each report runs
 * through observe(), which returns early while no estimate is possible, then refreshes the window,
 * and last compares the estimate with the bound. The atomic flag closes the object to later
 * reports.
 */
#include "tasks/DownloadDeadline.h"

#include <utility>

#include "files/Megabytes.h"
#include "tasks/Window.h"

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

}  // namespace

DownloadDeadline::DownloadDeadline(Limits limits, bool mayPutOff, Window& window,
                                   std::string displayText, uint64_t kept, uint64_t expectedSize,
                                   Clock::time_point begin)
    : mLimits(limits),
      mMayPutOff(mayPutOff),
      mWindow(window),
      mDisplayText(std::move(displayText)),
      mKept(kept),
      mExpectedSize(expectedSize),
      mBegin(begin) {}

bool DownloadDeadline::observe(uint64_t received, uint64_t total, Clock::time_point now) {
  if (mPutOff.load()) return false;
  auto ran = now - mBegin;
  if (ran < mLimits.estimateAfter) return false;
  uint64_t size = total != kUnknown ? total : mExpectedSize;
  // A count below mKept would wrap the unsigned subtraction below.
  if (size == 0 || received < mKept || received >= size) return false;
  double seconds = std::chrono::duration<double>(ran).count();
  double rate = static_cast<double>(received - mKept) / seconds;
  // With no new bytes the rate is 0; 1e12 avoids the division and keeps the cast in range.
  double left = rate > 0 ? static_cast<double>(size - received) / rate : 1e12;
  auto leftSeconds = std::chrono::seconds(static_cast<long long>(left < 1e12 ? left : 1e12));
  std::string estimate = durationText(leftSeconds);
  if (estimate != mShown) {
    mShown = estimate;
    mWindow.setStatusText(mDisplayText + " (" + estimate + " left)");
  }
  if (!mMayPutOff || leftSeconds <= mLimits.bound) return false;
  mCause = "the download would take " + estimate + " more (" + megabytesNumber(received) + " of " +
           megabytesNumber(size) + " MB after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ran).count()) + " s)";
  // Set after mCause is complete, so a thread that sees true reads the finished text.
  mPutOff.store(true);
  return true;
}

std::string DownloadDeadline::durationText(std::chrono::seconds left) {
  // Rounds to the nearest minute: 100 s gives 130 / 60 = 2, 29 s gives 0.
  long long minutes = (left.count() + 30) / 60;
  if (minutes < 1) return "less than a minute";
  if (minutes >= 100 * 60) return "more than 100 h";
  // Appended piece by piece: GCC 12 warns (-Wrestrict, a false alarm) on a
  // literal added to a temporary string in a Release build.
  std::string text = "about ";
  if (minutes >= 60) {
    text += std::to_string(minutes / 60);
    text += " h";
    // Whole hours drop the minutes: 7200 s gives "about 2 h".
    if (minutes % 60 == 0) return text;
    text += ' ';
  }
  text += std::to_string(minutes % 60);
  text += " min";
  return text;
}

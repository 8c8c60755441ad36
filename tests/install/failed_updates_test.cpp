/*
 * Checks when a start skips the update after earlier failures, with times passed in as plain
 * seconds so that no test has to wait. A history is built by pairing recordFailure with the
 * skipUpdate call of the restart that follows it. The order matters, because that first call uses
 * up the restart, and later calls are judged by the pause alone.
 */
#include "install/FailedUpdates.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace fwtest {
namespace {

const std::string kManifest = "http://127.0.0.1/launcher.json";

// One start after a history of failures: whether it skips the update.
struct PauseCase {
  const char* name;
  int failures;            // failures of the same kind in a row, one second apart
  bool restartConsumed;    // the restart that followed the last one already ran
  long long secondsLater;  // after the last failure
  bool skips;
};

const PauseCase kCases[] = {
    {"the restart right after a failure", 1, false, 1, true},
    {"a normal start after one failure", 1, true, 1, false},
    {"a normal start after two", 2, true, 1, false},
    {"three in a row, within the first pause", 3, true, 59, true},
    {"three in a row, after the first pause", 3, true, 61, false},
    {"four in a row, within the doubled pause", 4, true, 119, true},
    {"four in a row, after it", 4, true, 121, false},
    {"many in a row, within a day", 40, true, 24 * 3600 - 1, true},
    {"many in a row, after a day", 40, true, 24 * 3600 + 1, false},
};

TEST(FailedUpdates, SkipsTheRestartAndPausesAnUpdateThatKeepsFailing) {
  for (const PauseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FailedUpdates failures(dir.path());
    const long long start = 1'000'000;
    for (int i = 0; i < c.failures; ++i) {
      failures.recordFailure(kManifest, "Unable to update", start + i);
      std::string reason;
      // Earlier failures have had their restart, or there would be no next failure; the last one
      // has had it only when the case says so.
      if (c.restartConsumed || i + 1 < c.failures) {
        EXPECT_TRUE(failures.skipUpdate(kManifest, start + i, reason));
      }
    }
    // The loop counts from 0, so three failures end at 1,000,002, and 59 seconds later is
    // 1,000,061.
    const long long last = start + c.failures - 1;
    std::string reason;
    EXPECT_EQ(failures.skipUpdate(kManifest, last + c.secondsLater, reason), c.skips);
    EXPECT_EQ(reason.empty(), !c.skips);
  }
}

TEST(FailedUpdates, AnotherCauseOrManifestStartsAfreshAndClearForgets) {
  TempDir dir;
  FailedUpdates failures(dir.path());
  std::string reason;
  for (int i = 0; i < 3; ++i) {
    failures.recordFailure(kManifest, "Unable to update", 100 + i);
    failures.skipUpdate(kManifest, 100 + i, reason);  // the restart
  }
  // The third failure came at 102, so 110 lies 8 seconds into the first pause, which the table
  // ends between 59 and 61.
  EXPECT_TRUE(failures.skipUpdate(kManifest, 110, reason));
  EXPECT_FALSE(failures.skipUpdate("http://127.0.0.1/other.json", 110, reason));
  failures.recordFailure(kManifest, "Unable to download", 111);
  failures.skipUpdate(kManifest, 111, reason);
  EXPECT_FALSE(failures.skipUpdate(kManifest, 112, reason))
      << "a new kind of failure counts from 1";
  failures.clear();
  EXPECT_FALSE(failures.skipUpdate(kManifest, 112, reason));
}

}  // namespace
}  // namespace fwtest

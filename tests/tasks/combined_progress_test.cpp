#include "tasks/CombinedProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/RecordingWindow.h"

namespace fwtest {
namespace {

// Downloads that end soon after the window's last update: the window ends
// on the whole of both, not on a count of before, next to a full bar.
TEST(CombinedProgress, TheLastUpdateShowsEveryByteOfEveryDownload) {
  RecordingWindow w;
  CombinedProgress progress(w, 2);
  progress.report(0, 0, 10000000);
  progress.report(1, 0, 9620000);
  progress.report(0, 5000000, 10000000);
  progress.report(1, 4030000, 9620000);
  progress.report(0, 10000000, 10000000);
  progress.report(1, 9620000, 9620000);
  ASSERT_FALSE(w.callsNamed("setDetailText").empty());
  EXPECT_EQ(w.callsNamed("setDetailText").back().arg, "19.62 / 19.62 MB");
  EXPECT_EQ(w.callsNamed("setProgress").back().arg, "100");
}

// Reports from two threads at once, each download ending with its whole:
// whatever the interleaving, the last update is the sum of both wholes.
TEST(CombinedProgress, ReportsFromSeveralThreadsEndOnTheWhole) {
  RecordingWindow w;
  CombinedProgress progress(w, 2);
  auto download = [&progress](std::size_t part, uint64_t size) {
    for (uint64_t received = 0; received <= size; received += size / 1000)
      progress.report(part, received, size);
  };
  std::thread first(download, 0, 3000000), second(download, 1, 2000000);
  first.join();
  second.join();
  ASSERT_FALSE(w.callsNamed("setDetailText").empty());
  EXPECT_EQ(w.callsNamed("setDetailText").back().arg, "5.00 / 5.00 MB");
  EXPECT_EQ(w.callsNamed("setProgress").back().arg, "100");
}

}  // namespace
}  // namespace fwtest
